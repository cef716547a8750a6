// The branch-free minimum image against fold, bit for bit, where the two
// could part: around the least separation that wraps, at half and whole box
// lengths, signed zeros, and beyond a box length. The tilted cell's minimum
// image against the nearest of all images, its fold against fractional
// coordinates, and its perpendicular widths against the cell's geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/common_n.h"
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

struct TiltedCase {
  const char* name;
  double box[3];
  double tilt[3];  // xy, xz, yz
};

// Cells tilted along one vector, all three, by more than half a box length
// (a cell that is not the reduced one), and nearly flat.
const TiltedCase tilted_cases[] = {
    {"b leaning along x", {7.0, 6.0, 8.0}, {2.5, 0.0, 0.0}},
    {"c leaning along x and y", {7.0, 6.5, 6.0}, {0.0, -2.0, 2.9}},
    {"all three tilts", {6.0, 6.0, 7.0}, {-1.7, 2.2, -1.1}},
    {"tilts beyond half a length", {5.0, 6.0, 6.5}, {4.1, -3.9, 4.4}},
    {"hexagonal", {6.0, 5.196152422706632, 9.0}, {-3.0, 0.0, 0.0}},
};

void set_cell(const TiltedCase& c) {
  for (int m = 0; m < 3; ++m) {
    sim.box[m] = c.box[m];
    sim.tilt[m] = c.tilt[m];
  }
}

// The lattice vector n1 a + n2 b + n3 c.
void lattice(const TiltedCase& c, int n1, int n2, int n3, double (&v)[3]) {
  v[0] = n1 * c.box[0] + n2 * c.tilt[0] + n3 * c.tilt[1];
  v[1] = n2 * c.box[1] + n3 * c.tilt[2];
  v[2] = n3 * c.box[2];
}

TEST(TiltedImage, IsTheNearestImageWithinHalfTheSmallestWidth) {
  std::mt19937_64 random(11);
  for (const TiltedCase& c : tilted_cases) {
    set_cell(c);
    double width[3];
    perpendicular_widths(sim.box, sim.tilt, width);
    const double half_width = std::min({width[0], width[1], width[2]}) / 2.0;
    const TiltedImage cell;
    std::uniform_real_distribution<double> coordinate(-2.0 * c.box[0], 2.0 * c.box[0]);
    int near = 0;
    for (int k = 0; k < 4000; ++k) {
      const double d0[3] = {coordinate(random), coordinate(random), coordinate(random)};
      double d[3] = {d0[0], d0[1], d0[2]};
      cell.image(d[0], d[1], d[2]);
      // d differs from d0 by a lattice vector: whole fractional coordinates.
      double s[3];
      cell.fractional(d0[0] - d[0], d0[1] - d[1], d0[2] - d[2], s);
      for (int m = 0; m < 3; ++m) ASSERT_NEAR(s[m], std::round(s[m]), 1e-9) << c.name;
      double nearest_sq = INFINITY;
      for (int n1 = -4; n1 <= 4; ++n1)
        for (int n2 = -4; n2 <= 4; ++n2)
          for (int n3 = -4; n3 <= 4; ++n3) {
            double v[3];
            lattice(c, n1, n2, n3, v);
            const double x = d[0] - v[0], y = d[1] - v[1], z = d[2] - v[2];
            nearest_sq = std::min(nearest_sq, x * x + y * y + z * z);
          }
      const double image_sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (nearest_sq < half_width * half_width) {
        ++near;
        EXPECT_NEAR(image_sq, nearest_sq, 1e-9) << c.name << " separation " << d0[0] << " " << d0[1] << " " << d0[2];
      }
      // The image always lies in the brick around the origin.
      for (int m = 0; m < 3; ++m) EXPECT_LE(std::fabs(d[m]), c.box[m] / 2.0 * (1.0 + 1e-12)) << c.name;
    }
    EXPECT_GT(near, 20) << c.name;
  }
}

TEST(TiltedImage, FoldsIntoFractionalCoordinatesAndKeepsFoldedBits) {
  std::mt19937_64 random(12);
  for (const TiltedCase& c : tilted_cases) {
    set_cell(c);
    const TiltedImage cell;
    std::uniform_real_distribution<double> coordinate(-30.0, 30.0);
    for (int k = 0; k < 2000; ++k) {
      double r[3] = {coordinate(random), coordinate(random), coordinate(random)};
      const double r0[3] = {r[0], r[1], r[2]};
      cell.fold(r[0], r[1], r[2]);
      double s[3];
      cell.fractional(r[0], r[1], r[2], s);
      for (int m = 0; m < 3; ++m) EXPECT_LE(std::fabs(s[m]), 0.5 + 1e-12) << c.name;
      double moved[3];
      cell.fractional(r0[0] - r[0], r0[1] - r[1], r0[2] - r[2], moved);
      for (int m = 0; m < 3; ++m) ASSERT_NEAR(moved[m], std::round(moved[m]), 1e-9) << c.name;
      // Away from the faces a folded position folds onto itself, bit for bit.
      if (std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) < 0.499) {
        const double kept[3] = {r[0], r[1], r[2]};
        cell.fold(r[0], r[1], r[2]);
        for (int m = 0; m < 3; ++m) EXPECT_EQ(std::bit_cast<std::uint64_t>(r[m]), std::bit_cast<std::uint64_t>(kept[m]));
      }
    }
  }
  for (double& t : sim.tilt) t = 0.0;
}

TEST(PerpendicularWidths, AreTheDistancesBetweenOppositeFaces) {
  for (const TiltedCase& c : tilted_cases) {
    double width[3];
    perpendicular_widths(c.box, c.tilt, width);
    double v[3][3];
    lattice(c, 1, 0, 0, v[0]);
    lattice(c, 0, 1, 0, v[1]);
    lattice(c, 0, 0, 1, v[2]);
    for (int m = 0; m < 3; ++m) {
      // The component of vector m along the unit normal of the other two.
      const double* p = v[(m + 1) % 3];
      const double* q = v[(m + 2) % 3];
      const double n[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
      const double norm = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      const double expected = std::fabs(v[m][0] * n[0] + v[m][1] * n[1] + v[m][2] * n[2]) / norm;
      EXPECT_NEAR(width[m], expected, 1e-12 * expected) << c.name << " vector " << m;
    }
  }
  // An orthorhombic cell: the box lengths themselves, to the bit.
  const double box[3] = {0.1 + 0.2, 7.134, 1e3 / 3.0};
  const double none[3] = {0.0, 0.0, 0.0};
  double width[3];
  perpendicular_widths(box, none, width);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(width[m], box[m]);
}

}  // namespace
}  // namespace covmd
