// ljguts: pair energies and forces against the shifted 12-6 curve, finite
// differences, the minimum image, bonded close pairs, the list radius, list
// reuse, the list capacity, the four-wide kernel against the scalar one, and
// no allocation during a call.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/fatal.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj/pair_terms.h"
#include "parallel/fixed_sum.h"
#include "lj_fixture.h"

namespace covmd {
namespace {

using namespace lj_test;

constexpr double argon_eps4 = 4.0 * 120.0 / 11605.0;
constexpr double argon_sigma = 3.4;

// Argon-like type 5 (120 K, 3.4 A), cut-off 8.5 A, list radius 9.0 A.
int argon_setup(double box = 100.0) {
  fresh_state(0.5);
  const int ar = type_line(18, 120.0, argon_sigma);
  sim.box[0] = sim.box[1] = sim.box[2] = box;
  ljparam();
  return ar;
}

void evaluate() {
  sim.list_rebuild_flag = 1;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
  sim.potential_energy = 0.0;
  ljguts();
}

// Bound of the linear-interpolation error on the 0.001 A grid: h^2/8 |f''|.
double interpolation_bound(const std::function<double(double)>& f, double r) {
  const double h = 1e-3;
  const double second = (f(r + h) - 2.0 * f(r) + f(r - h)) / (h * h);
  return 1.5 * h * h / 8.0 * std::fabs(second) + 1e-13;
}

TEST(LjGuts, ArgonPairFollowsTheShiftedCurve) {
  const double distances[] = {3.0, 3.4, 3.8164, 4.5, 6.0, 8.2, 8.4985};
  for (double r : distances) {
    SCOPED_TRACE(r);
    const int ar = argon_setup();
    // Along (1, 2, -2) / 3, so that all three components matter.
    const double u[3] = {1.0 / 3.0, 2.0 / 3.0, -2.0 / 3.0};
    add_atom(ar, 1.0, -2.0, 0.5);
    add_atom(ar, 1.0 - r * u[0], -2.0 - r * u[1], 0.5 - r * u[2]);
    sim.list_rebuild_flag = 1;
    sim.potential_energy = 0.25;  // what the other model left
    ljguts();

    const auto energy = [](double s) { return lj_shifted(argon_eps4, argon_sigma, s); };
    const auto factor = [](double s) { return -lj_slope(argon_eps4, argon_sigma, s) / s; };
    EXPECT_NEAR(sim.lj_energy, energy(r), interpolation_bound(energy, r));
    EXPECT_DOUBLE_EQ(sim.potential_energy, 0.25 + sim.lj_energy);
    const double g_bound = interpolation_bound(factor, r) * r + 1e-12;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(sim.atom_force[c][1], factor(r) * r * u[c], g_bound) << c;
      EXPECT_DOUBLE_EQ(sim.atom_force[c][2], -sim.atom_force[c][1]) << c;
    }
  }
}

// A cluster with two extra types and a carbon type whose C-C pairs run on the
// start-up spline, across a box face: forces are minus the energy gradient.
TEST(LjGuts, ForcesAreMinusTheEnergyGradient) {
  fresh_state(0.5);
  bo.cut_outer[1][1] = 2.0;
  // Deep wells, so that the forces stand well above the tolerance.
  const int ar = type_line(18, 600.0, 3.4);
  const int ne = type_line(10, 300.0, 2.9);
  type_line(6, 400.0, 3.4);
  sim.box[0] = 22.0;
  sim.box[1] = 24.0;
  sim.box[2] = 21.0;
  ljparam();
  add_atom(ar, 10.2, 0.3, -0.4);   // near the +x face
  add_atom(ar, -8.3, 1.9, 2.6);    // its partner across the x face
  add_atom(ne, 8.1, 3.6, -2.2);
  add_atom(1, -9.8, -1.4, -2.9);   // carbon, across the x face from atom 1
  add_atom(1, -9.5, -3.3, -1.0);   // C-C at 2.70 A: spline region
  add_atom(ne, 6.9, -2.0, 3.1);
  add_atom(ar, 2.0, 11.5, 10.0);   // a pair across the y and z faces
  add_atom(ne, 0.5, -10.0, -9.2);
  const int n = sim.np;

  evaluate();
  std::vector<double> force(3 * (n + 1));
  double largest = 0.0;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= n; ++i) {
      force[c * (n + 1) + i] = sim.atom_force[c][i];
      largest = std::fmax(largest, std::fabs(sim.atom_force[c][i]));
    }
  ASSERT_GT(largest, 0.05) << largest;

  // The tabulated energy is piecewise linear on the grid: its slope differs
  // from the interpolated force by up to 0.0005 |V''| per pair, a fraction of
  // a percent of the force at these distances.
  const double h = 1e-5;
  for (int c = 0; c < 3; ++c) {
    for (int i = 1; i <= n; ++i) {
      const double x0 = sim.position[c][i];
      sim.position[c][i] = x0 + h;
      evaluate();
      const double up = sim.potential_energy;
      sim.position[c][i] = x0 - h;
      evaluate();
      const double down = sim.potential_energy;
      sim.position[c][i] = x0;
      const double slope = -(up - down) / (2.0 * h);
      EXPECT_NEAR(force[c * (n + 1) + i], slope, 1e-2 * std::fabs(slope) + 2e-4) << "atom " << i << " c " << c;
    }
  }
}

// Pairs that meet through box faces. A separation of exactly half a box rounds
// away from zero, so +L/2 becomes -L/2 and -L/2 becomes +L/2; the force shows
// which image was taken.
TEST(LjGuts, MinimumImageAcrossFaces) {
  struct Case {
    const char* name;
    double box[3];
    double a[3], b[3];
    double image[3];  // expected a - b after the minimum image
  };
  const Case cases[] = {
      {"through the x face", {20, 20, 20}, {8.0, 1.0, 0.0}, {-9.0, -1.0, 0.5}, {-3.0, 2.0, -0.5}},
      {"through the y and z faces", {20, 20, 20}, {0.5, -9.0, 9.5}, {-0.5, 8.5, -8.0}, {1.0, 2.5, -2.5}},
      {"half a box, positive", {7, 20, 20}, {1.75, 0.0, 0.0}, {-1.75, 0.0, 0.0}, {-3.5, 0.0, 0.0}},
      {"half a box, negative", {7, 20, 20}, {-1.75, 0.0, 0.0}, {1.75, 0.0, 0.0}, {3.5, 0.0, 0.0}},
      {"half a box in z", {20, 20, 8}, {0.0, 0.5, -2.0}, {0.0, -0.5, 2.0}, {0.0, 1.0, 4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int ar = argon_setup();
    for (int k = 0; k < 3; ++k) sim.box[k] = c.box[k];
    add_atom(ar, c.a[0], c.a[1], c.a[2]);
    add_atom(ar, c.b[0], c.b[1], c.b[2]);
    evaluate();
    ASSERT_EQ(eatint.lj_pair_count, 1);
    const double r = std::sqrt(c.image[0] * c.image[0] + c.image[1] * c.image[1] + c.image[2] * c.image[2]);
    const double g = -lj_slope(argon_eps4, argon_sigma, r) / r;
    EXPECT_NEAR(sim.lj_energy, lj_shifted(argon_eps4, argon_sigma, r), 1e-4 * std::fabs(sim.lj_energy));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(sim.atom_force[k][1], g * c.image[k], 1e-4 * std::fabs(g) * r) << k;
      EXPECT_EQ(sim.atom_force[k][2], -sim.atom_force[k][1]) << k;
    }
  }
}

// Bonded C-C pairs closer than the bond-order cut-off add the row's first
// entry and no force; just beyond it the energy continues from that value.
TEST(LjGuts, CloseBondedPairAddsTheStartConstant) {
  struct Case {
    const char* name;
    double r;
    bool constant;
  };
  const Case cases[] = {
      {"well inside the cut-off", 1.5, true},
      {"just inside the cut-off", 1.9999, true},
      {"just beyond the cut-off", 2.0004, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state(0.5);
    bo.cut_outer[1][1] = 2.0;
    type_line(6, 50.0, 3.4);
    ljparam();
    add_atom(1, 0.2, 0.1, 0.0);
    add_atom(1, 0.2, 0.1 + c.r * 0.6, c.r * 0.8);
    evaluate();
    const double first = xlook.lj_table_energy[1][1][1];
    ASSERT_GT(first, 0.0);  // minus the (negative) energy at 2.5 sigma
    if (c.constant) {
      // The one row's energy, as the fixed-point sum of the rows gives it
      // (to 2^-64 eV).
      ForceSum row;
      ASSERT_TRUE(row.add(first));
      EXPECT_EQ(sim.lj_energy, row.value());
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sim.atom_force[k][1], 0.0);
        EXPECT_EQ(sim.atom_force[k][2], 0.0);
      }
    } else {
      EXPECT_NEAR(sim.lj_energy, first, 1e-6);
      EXPECT_NE(sim.lj_energy, first);
    }
  }
}

// Between 2.5 sigma and the list radius a pair is listed but adds nothing.
TEST(LjGuts, ListRadiusAndCutOff) {
  struct Case {
    const char* name;
    double r;
    int listed;
  };
  const Case cases[] = {
      {"inside the cut-off", 8.4, 1},
      {"beyond the cut-off, inside the list radius", 8.7, 1},
      {"beyond the list radius", 9.05, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int ar = argon_setup();
    add_atom(ar, 0.0, 0.0, 0.0);
    add_atom(ar, 0.0, c.r, 0.0);
    evaluate();
    EXPECT_EQ(eatint.lj_pair_count, c.listed);
    if (c.r < 8.5) {
      EXPECT_LT(sim.lj_energy, 0.0);
      EXPECT_LT(sim.atom_force[1][2], 0.0);  // attraction pulls atom 2 back towards atom 1
    } else {
      EXPECT_EQ(sim.lj_energy, 0.0);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(sim.atom_force[k][2], 0.0);
    }
  }
}

TEST(LjGuts, ListIsRebuiltOnlyWhenFlagged) {
  const int ar = argon_setup();
  add_atom(ar, 0.0, 0.0, 0.0);
  add_atom(ar, 0.0, 0.0, 9.5);
  sim.list_rebuild_flag = 1;
  ljguts();
  ASSERT_EQ(eatint.lj_pair_count, 0);

  sim.position[2][2] = 4.0;  // now well inside the cut-off
  sim.list_rebuild_flag = 2;
  ljguts();
  EXPECT_EQ(sim.lj_energy, 0.0) << "the stale list must be reused";

  sim.list_rebuild_flag = 1;
  ljguts();
  EXPECT_EQ(eatint.lj_pair_count, 1);
  EXPECT_LT(sim.lj_energy, 0.0);
  EXPECT_EQ(sim.list_rebuild_flag, 1) << "ljguts only reads the flag";
}

// n atoms on a 0.35 A grid inside a 4 A cube: every pair is within 9 A.
void dense_cluster(int n) {
  const int ar = argon_setup();
  for (int a = 0; a < n; ++a) add_atom(ar, 0.35 * (a % 12), 0.35 * ((a / 12) % 12), 0.35 * (a / 144));
}

TEST(LjGuts, PairListCapacity) {
  dense_cluster(1414);  // 998991 pairs fit
  sim.list_rebuild_flag = 1;
  ASSERT_NO_THROW(ljguts());
  EXPECT_EQ(eatint.lj_pair_count, 1414 * 1413 / 2);
  EXPECT_EQ(eatint.lj_pair_i[eatint.lj_pair_count], 1413);
  EXPECT_EQ(eatint.lj_pair_j[eatint.lj_pair_count], 1414);

  dense_cluster(1500);  // 1124250 pairs do not
  sim.list_rebuild_flag = 1;
  try {
    ljguts();
    ADD_FAILURE() << "no stop";
  } catch (const FatalError& e) {
    const std::vector<std::string> expected{" LJ neighbor array=  1000001", " increase nmabig and recompile",
                                            " (CMake option COVMD_NMABIG)"};
    EXPECT_EQ(e.lines, expected);
  }
}

// The four-wide kernel against the scalar one, bit for bit: a fluid with
// pairs across every face and beyond the cut-off, an atom more than a box
// length outside (the scalar image), rows longer than a chunk, carbon pairs
// inside the start distance, and a mixture of types.
TEST(LjGuts, WideKernelGivesTheScalarBits) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  struct Case {
    const char* name;
    int atoms;
    double side;      // of the cube the atoms are drawn in
    bool far_atom;    // atom 1 moved by 1.7 box lengths
    bool carbon;      // every third atom carbon with its own LJ line
    bool carbon_only;
  };
  const Case cases[] = {
      {"argon fluid", 400, 24.0, false, false, false},
      {"an atom far outside the box", 400, 24.0, true, false, false},
      {"dense: rows longer than a chunk", 300, 12.0, false, false, false},
      {"carbon inside the start distance", 200, 14.0, false, false, true},
      {"argon and carbon", 400, 24.0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> energies;
    std::vector<std::vector<double>> forces;
    for (bool wide : {true, false}) {
      fresh_state(0.5);
      bo.cut_outer[1][1] = 2.0;
      const int carbon = type_line(6, 50.0, 3.4);
      const int ar = type_line(18, 120.0, argon_sigma);
      sim.box[0] = 24.0;
      sim.box[1] = 25.0;
      sim.box[2] = 23.0;
      ljparam();
      std::mt19937 random(11);
      std::uniform_real_distribution<double> coordinate(-c.side / 2.0, c.side / 2.0);
      for (int a = 0; a < c.atoms; ++a) {
        const int type = c.carbon_only || (c.carbon && a % 3 == 0) ? carbon : ar;
        const double x = coordinate(random), y = coordinate(random), z = coordinate(random);
        add_atom(type, x, y, z);
      }
      if (c.far_atom) sim.position[0][1] += 1.7 * sim.box[0];
      wide_pair_kernel = wide;
      evaluate();
      wide_pair_kernel = true;
      energies.push_back(sim.lj_energy);
      forces.emplace_back();
      for (int k = 0; k < 3; ++k)
        for (int i = 1; i <= sim.np; ++i) forces.back().push_back(sim.atom_force[k][i]);
    }
    ASSERT_GT(eatint.lj_pair_count, 2000);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(energies[0]), std::bit_cast<std::uint64_t>(energies[1]));
    for (std::size_t n = 0; n < forces[0].size(); ++n)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(forces[0][n]), std::bit_cast<std::uint64_t>(forces[1][n])) << n;
  }
}

TEST(LjGuts, AllocatesNothing) {
  const int ar = argon_setup(30.0);
  for (int a = 0; a < 300; ++a) add_atom(ar, -14.0 + 4.1 * (a % 7), -14.0 + 4.1 * ((a / 7) % 7), -14.0 + 4.4 * (a / 49));
  sim.list_rebuild_flag = 1;
  const long before = allocation_count();
  ljguts();
  sim.list_rebuild_flag = 2;
  ljguts();
  const long after = allocation_count();
  ASSERT_GT(eatint.lj_pair_count, 1000);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace covmd
