// One carbon atom with the default capacity natx = 1: the isolated atom, its
// periodic images in a small box, the capacity stop, the scalar functions of
// the model and the spectrum files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "tb/tests/tb_support.h"

namespace covmd::tbtest {
namespace {

// tight_bind stops unless sim.np equals natx, so the single-atom evaluations below run only in a
// build with capacity 1, and the two-atom stop depends on the same value.
static_assert(natx == 1, "this test is built with natx = 1");

// The single-precision values of -2.99 and 3.71 written out as doubles; rounding them to the short
// decimals would break the exact comparisons.
constexpr double e_s = -2.990000009536743;
constexpr double e_p = 3.7100000381469727;

void expect_free_atom_hamiltonian() {
  for (int p = 1; p <= 4; ++p)
    for (int q = 1; q <= 4; ++q) {
      const double expected = p != q ? 0.0 : (p == 1 ? e_s : e_p);
      EXPECT_EQ(tb_h(p, q), expected) << "element " << p << "," << q;
    }
}

// With no neighbours x = 0, so the embedding energy is c0 and the band energy equals its free-atom
// reference. Both cancel in the total, which is why exactly 0 is expected.
TEST(TightBindingOneAtom, IsolatedAtomHasFreeLevelsAndZeroEnergy) {
  place_carbon({{0.1, -0.2, 0.3}}, {3.0, 3.0, 3.0});
  std::string printed;
  const double energy = evaluate(&printed);

  EXPECT_EQ(tb.tb_neighbors[1][0], 0);
  expect_free_atom_hamiltonian();
  EXPECT_EQ(tb.tb_eigenvalues[1], e_s);
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(tb.tb_eigenvalues[k], e_p);
  EXPECT_EQ(tb.tb_occupied_count, 2);
  // Two doubly occupied levels, one s and one p: 2 * (-2.99) + 2 * 3.71 = 1.44.
  EXPECT_EQ(tb.tb_band_energy, 1.440000057220459);
  EXPECT_EQ(energy, 0.0);
  EXPECT_EQ(printed, " band energy,bond energy=   1.44000006  0.\n");
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.atom_force[c][1], 0.0);
}

TEST(TightBindingOneAtom, SmallBoxListsSixImagesWhoseRepulsionRaisesTheEnergy) {
  // Only cells with more than one atom must be 5.2 wide, so this box passes the guard. The six
  // face images at 2.5 lie inside the 2.6 cut-off; the next ones, at 2.5 * sqrt(2) = 3.54, do not.
  place_carbon({{0.0, 0.0, 0.0}}, {2.5, 2.5, 2.5});
  const double energy = evaluate();

  ASSERT_EQ(tb.tb_neighbors[1][0], 6);
  for (int c = 1; c <= 6; ++c) {
    EXPECT_EQ(tb.tb_neighbors[1][c], 1);
    const double r = std::sqrt(tb.tb_image_x[1][c] * tb.tb_image_x[1][c] + tb.tb_image_y[1][c] * tb.tb_image_y[1][c] +
                               tb.tb_image_z[1][c] * tb.tb_image_z[1][c]);
    EXPECT_DOUBLE_EQ(r, 2.5);
  }
  // The only atom's list is not visited when the Hamiltonian is built.
  expect_free_atom_hamiltonian();

  // 2.5 is below 2.57, so the exponential branch of phi applies; it gives about 1.3e-6 per image.
  const double phi = 8.18555 * std::pow(1.64 / 2.5, 3.30304) *
                     std::exp(3.30304 * (0.11487638 - std::pow(2.5 / 2.1052, 8.655)));
  const double x = 6.0 * phi;
  const double f = (((-1.24251169551587e-07 * x + 2.3539221516757e-05) * x - 0.0017896349903996) * x +
                    0.5721151498619) * x - 2.5909764766693115;
  EXPECT_GT(energy, 0.0);
  // The band part cancels and the reference removes c0, leaving f(x) - c0, about 4.6e-6 here.
  EXPECT_NEAR(energy, f + 2.5909764766693115, 1e-14);
  // Images on opposite faces pull with equal and opposite forces.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.atom_force[c][1], 0.0, 1e-12);
}

// The capacity check comes before any neighbour or matrix work, and its message names the atom
// count to build for.
TEST(TightBindingOneAtom, TwoAtomsWithCapacityOneStop) {
  place_carbon({{0.0, 0.0, 0.0}, {1.4, 0.0, 0.0}}, {10.0, 10.0, 10.0});
  try {
    evaluate();
    FAIL() << "no stop";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.lines, (std::vector<std::string>{" set natx= 2 in common_tb and recompile",
                                                     " (CMake option COVMD_NATX)"}));
  }
}

// Values that pin each branch of the scaling and pair functions and their joins.
TEST(TightBindingFunctions, BranchValues) {
  EXPECT_EQ(smooth(2.6), 0.0);
  EXPECT_EQ(smooth(3.0), 0.0);
  // At a join the tail polynomial takes over with t = 0 and returns its constant term exactly;
  // nextafter gives the last value of the exponential branch.
  EXPECT_EQ(smooth(2.45), 0.0067392620074314);
  EXPECT_NEAR(smooth(std::nextafter(2.45, 0.0)), 0.0067392616, 1e-10);
  EXPECT_NEAR(smooth(1.536329), 1.0000000019, 1e-10);
  EXPECT_NEAR(smooth(2.6 - 1e-9), 0.0, 1e-14);

  EXPECT_EQ(xkorjaus(2.6), 0.0);
  EXPECT_EQ(xkorjaus(2.57), 2.339781346449854e-08);
  EXPECT_NEAR(xkorjaus(std::nextafter(2.57, 0.0)), 2.3397813e-08, 1e-15);
  // At t = 0.03 the cubic tail sums to -9.2e-8 - 1.6e-7 - 4.5e-8 + 2.3e-8 = -2.7e-7, the value
  // reached just before the cut-off returns 0.
  EXPECT_NEAR(xkorjaus(2.6 - 1e-12), -2.7e-07, 0.05e-07);
  // At r = d0 the power factor is 1, which isolates the exponential.
  EXPECT_NEAR(xkorjaus(1.64), 8.18555 * std::exp(3.30304 * (0.11487638 - std::pow(1.64 / 2.1052, 8.655))), 1e-12);

  EXPECT_EQ(dkorj(2.6), 0.0);
  EXPECT_EQ(dsmooth(2.6), 0.0);
}

// The derivatives against central differences of the functions, in every branch;
// s'(r) is what the force assembly forms from dsmooth, also in the tail shell.
TEST(TightBindingFunctions, DerivativesMatchTheFunctionsInEveryBranch) {
  const double h = 1e-6;
  // Each point lies farther than h from 2.45, 2.57 and 2.6, so no difference straddles two
  // branches.
  for (double r : {1.2, 1.536329, 2.0, 2.3, 2.44, 2.46, 2.5, 2.55, 2.565, 2.575, 2.59, 2.599}) {
    SCOPED_TRACE(r);
    const double ds_numeric = (smooth(r + h) - smooth(r - h)) / (2.0 * h);
    const double ds = dsmooth(r) - 2.0 * smooth(r) / r;
    EXPECT_NEAR(ds, ds_numeric, 1e-8 * std::fmax(1.0, std::fabs(ds)));
    const double dphi_numeric = (xkorjaus(r + h) - xkorjaus(r - h)) / (2.0 * h);
    EXPECT_NEAR(dkorj(r), dphi_numeric, 1e-8 * std::fmax(1.0, std::fabs(dphi_numeric)));
  }
}

class TightBindingSpectrum : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_directory();
    open_spectrum_files(dir_);
  }
  void TearDown() override {
    close_spectrum_files();
    std::filesystem::remove_all(dir_);
  }
  // Closes all four outputs before reading so that buffered text is on disk. Nothing can be
  // written afterwards, and TearDown closes them once more.
  std::vector<std::string> lines(const char* name) {
    close_spectrum_files();
    return read_lines(dir_ / name);
  }
  std::filesystem::path dir_;
};

TEST_F(TightBindingSpectrum, LastStepWritesTheThreeFilesAndLeavesLdosEmpty) {
  place_carbon({{0.0, 0.0, 0.0}}, {3.0, 3.0, 3.0});
  // Must follow place_carbon, which resets both counters; tight_bind calls dos only when they are
  // equal.
  sim.total_steps = 7;
  sim.step_index = 7;
  evaluate();

  const auto vectors = lines("eigenvectors.d");
  ASSERT_EQ(vectors.size(), 16u);
  EXPECT_EQ(vectors[0], "     1     1    1.000000");
  EXPECT_EQ(vectors[1], "     1     2    0.000000");
  EXPECT_EQ(vectors[4], "     2     1    0.000000");
  EXPECT_EQ(vectors[5], "     2     2    1.000000");
  EXPECT_EQ(vectors[15], "     4     4    1.000000");

  const auto energies = read_lines(dir_ / "eigenenergies.d");
  ASSERT_EQ(energies.size(), 4u);
  EXPECT_EQ(energies[0], "  1 -2.99000001");
  EXPECT_EQ(energies[1], "  2  3.71000004");
  EXPECT_EQ(energies[3], "  4  3.71000004");

  const auto histogram = read_lines(dir_ / "dos.d");
  // 1000 intervals need 1001 lines: the top level falls exactly on the upper edge, so the three p
  // levels are counted in the last line.
  ASSERT_EQ(histogram.size(), 1001u);
  EXPECT_EQ(histogram[0], "   -2.990000    1.000000");
  for (int b = 2; b <= 1000; ++b) ASSERT_EQ(histogram[b - 1].substr(12), "    0.000000") << "bin " << b;
  EXPECT_EQ(histogram[1].substr(0, 12), "   -2.983300");  // width (3.71 + 2.99) / 1000
  // -2.99 + 500 * 0.0067 = 0.36.
  EXPECT_EQ(histogram[500].substr(0, 12), "    0.360000");
  EXPECT_EQ(histogram[1000], "    3.710000    3.000000");

  EXPECT_TRUE(std::filesystem::exists(dir_ / "ldos.d"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "ldos.d"), 0u);
}

TEST_F(TightBindingSpectrum, OtherStepsWriteNothing) {
  place_carbon({{0.0, 0.0, 0.0}}, {3.0, 3.0, 3.0});
  sim.total_steps = 7;
  for (int step : {0, 6}) {
    sim.step_index = step;
    evaluate();
  }
  for (const char* name : {"eigenvectors.d", "eigenenergies.d", "dos.d", "ldos.d"})
    EXPECT_TRUE(lines(name).empty()) << name;
}

TEST_F(TightBindingSpectrum, EqualLevelsAllGoIntoTheFirstBin) {
  place_carbon({{0.0, 0.0, 0.0}}, {3.0, 3.0, 3.0});
  // dos is called without tight_bind, so the count and levels it would have set are filled in by
  // hand. The zero spread makes every bin start at 1.5.
  tb.tb_occupied_count = 2;
  for (int k = 1; k <= 4; ++k) tb.tb_eigenvalues[k] = 1.5;
  dos();
  const auto histogram = lines("dos.d");
  ASSERT_EQ(histogram.size(), 1001u);
  EXPECT_EQ(histogram[0], "    1.500000    4.000000");
  for (int b = 2; b <= 1001; ++b) ASSERT_EQ(histogram[b - 1], "    1.500000    0.000000") << "bin " << b;
}

}  // namespace
}  // namespace covmd::tbtest
