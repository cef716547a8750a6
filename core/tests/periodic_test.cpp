// The branch-free minimum image against fold, bit for bit, where the two
// could part: around the least separation that wraps, at half and whole box
// lengths, signed zeros, and beyond a box length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/periodic.h"

namespace covmd {
namespace {

double reference(double d, double length) {
  return std::fabs(d) < shortcut_bound(length) ? d : fold(d, length);
}

TEST(BranchFreeImage, GivesTheBitsOfTheFold) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> box(2.0, 300.0);
  std::vector<double> lengths = {1.0, 3.0, 7.0, 20.0, 68.99, 0.1 + 0.2};
  for (int k = 0; k < 200; ++k) lengths.push_back(box(random));
  for (double length : lengths) {
    const BranchFreeImage image(length);
    std::vector<double> probes = {0.0, -0.0, 0.49 * length, 0.5 * length, length, 1.5 * length, 2.5 * length,
                                  image.wrap(), 3.7};
    std::uniform_real_distribution<double> near(-1.2 * length, 1.2 * length);
    for (int k = 0; k < 50; ++k) probes.push_back(near(random));
    for (double centre : std::vector<double>(probes)) {
      double below = centre, above = centre;
      for (int step = 0; step < 4; ++step) {
        below = std::nextafter(below, -INFINITY);
        above = std::nextafter(above, INFINITY);
        probes.push_back(below);
        probes.push_back(above);
      }
    }
    for (double d : probes)
      for (double signed_d : {d, -d})
        ASSERT_EQ(std::bit_cast<std::uint64_t>(image(signed_d)),
                  std::bit_cast<std::uint64_t>(reference(signed_d, length)))
            << "box " << length << " separation " << signed_d;
  }
}

// The wrap point is where fold starts taking a box length away.
TEST(BranchFreeImage, WrapIsTheFirstSeparationThatFolds) {
  for (double length : {5.0, 13.37, 68.99}) {
    const BranchFreeImage image(length);
    const double w = image.wrap();
    EXPECT_NE(fold(w, length), w) << length;
    EXPECT_EQ(fold(std::nextafter(w, 0.0), length), std::nextafter(w, 0.0)) << length;
  }
}

}  // namespace
}  // namespace covmd
