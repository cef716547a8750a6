// ljparam: units, mixing, bonded-group start distances, cut-offs, the start-up
// spline and the table rows, including the table-size stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj_fixture.h"

namespace covmd {
namespace {

using namespace lj_test;

void set_cut_outer(int i, int j, double r) {
  bo.cut_outer[i][j] = r;
  bo.cut_outer[j][i] = r;
}

TEST(LjParam, ArgonLikeTypeUnitsCutoffsAndRow) {
  fresh_state(0.5);
  const int ar = type_line(18, 120.0, 3.4);
  ASSERT_EQ(ar, 5);
  ljparam();

  const double eps4 = 4.0 * 120.0 / 11605.0;
  EXPECT_DOUBLE_EQ(sim.lj_epsilon[5][5], eps4);
  EXPECT_NEAR(sim.lj_epsilon[5][5], 0.041361, 1e-6);
  EXPECT_DOUBLE_EQ(sim.lj_sigma[5][5], 3.4 * 3.4);
  EXPECT_DOUBLE_EQ(sim.lj_cutoff_sq[5][5], 8.5 * 8.5);
  EXPECT_DOUBLE_EQ(sim.lj_list_radius_sq[5][5], 9.0 * 9.0);
  EXPECT_EQ(sim.lj_start[5][5], 0.0);
  EXPECT_EQ(sim.lj_join_sq[5][5], 0.0);
  EXPECT_EQ(xlook.lj_table_step, 0.001);

  const double* e = xlook.lj_table_energy[5][5];
  const double* f = xlook.lj_table_force[5][5];
  // Entry 1 moves off r = 0 to 0.001 A.
  EXPECT_NEAR(e[1] / lj_shifted(eps4, 3.4, 0.001), 1.0, 1e-12);
  EXPECT_TRUE(std::isfinite(f[1]));
  for (int k : {2, 2601, 3001, 3817, 5000, 8000, 8500}) {
    const double r = (k - 1) * 0.001;
    SCOPED_TRACE(k);
    EXPECT_NEAR(e[k], lj_shifted(eps4, 3.4, r), 1e-12 * std::fabs(lj_raw(eps4, 3.4, r)) + 1e-15);
    EXPECT_NEAR(f[k], -lj_slope(eps4, 3.4, r) / r, 1e-12 * std::fabs(f[k]) + 1e-15);
  }
  // kmax = 8500: the last grid point is the last non-zero one; the rest of the
  // row, the spare entry included, is zero.
  EXPECT_NE(e[8500], 0.0);
  EXPECT_NE(f[8500], 0.0);
  for (int k = 8501; k <= lj_table_size + 1; ++k) {
    ASSERT_EQ(e[k], 0.0) << k;
    ASSERT_EQ(f[k], 0.0) << k;
  }

  // Types without a type line have no LJ with anything.
  for (int t = 1; t <= 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(sim.lj_epsilon[t][5], 0.0);
    EXPECT_EQ(sim.lj_cutoff_sq[t][5], 0.0);
    EXPECT_EQ(sim.lj_list_radius_sq[t][5], 0.0);
    EXPECT_EQ(sim.lj_list_radius_sq[t][t], 0.0);
    for (int k = 1; k <= lj_table_size + 1; ++k) {
      ASSERT_EQ(xlook.lj_table_energy[t][5][k], 0.0);
      ASSERT_EQ(xlook.lj_table_force[5][t][k], 0.0);
    }
  }
}

// Mixed pairs: which ones start at the bond-order cut-off and join at 0.95 sigma.
TEST(LjParam, MixingAndBondedGroups) {
  fresh_state(0.5);
  set_cut_outer(1, 1, 2.0);
  set_cut_outer(1, 2, 1.8);
  set_cut_outer(2, 2, 1.7);
  set_cut_outer(3, 3, 3.0);
  set_cut_outer(1, 3, 2.5);  // a C-Si cut-off must not make C-Si a bonded pair
  type_line(6, 100.0, 3.0);
  type_line(1, 400.0, 4.0);
  type_line(14, 200.0, 3.8);
  const int x = type_line(54, 100.0, 3.2);
  ljparam();

  const double kelvin = 11605.0;
  struct Case {
    const char* name;
    int i, j;
    double eps_kelvin, sigma, start, join;
  };
  const Case cases[] = {
      {"C-C", 1, 1, 100.0, 3.0, 2.0, 0.95 * 3.0},
      {"C-H mixes 100/400 K to 200 K and 3/4 A to 3.5 A", 1, 2, 200.0, 3.5, 1.8, 0.95 * 3.5},
      {"H-C same as C-H", 2, 1, 200.0, 3.5, 1.8, 0.95 * 3.5},
      {"H-H", 2, 2, 400.0, 4.0, 1.7, 0.95 * 4.0},
      {"Si-Si is a bonded group of its own", 3, 3, 200.0, 3.8, 3.0, 0.95 * 3.8},
      {"C-Si crosses groups", 1, 3, std::sqrt(100.0 * 200.0), 3.4, 0.0, 0.0},
      {"C-extra type is never bonded", 1, x, 100.0, 3.1, 0.0, 0.0},
      {"Si-extra", x, 3, std::sqrt(100.0 * 200.0), 3.5, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(sim.lj_epsilon[c.i][c.j], 4.0 * c.eps_kelvin / kelvin, 1e-15);
    EXPECT_NEAR(sim.lj_sigma[c.i][c.j], c.sigma * c.sigma, 1e-13);
    EXPECT_NEAR(sim.lj_cutoff_sq[c.i][c.j], 6.25 * c.sigma * c.sigma, 1e-12);
    EXPECT_NEAR(sim.lj_list_radius_sq[c.i][c.j], (2.5 * c.sigma + 0.5) * (2.5 * c.sigma + 0.5), 1e-12);
    EXPECT_DOUBLE_EQ(sim.lj_start[c.i][c.j], c.start);
    EXPECT_DOUBLE_EQ(sim.lj_start_sq[c.i][c.j], c.start * c.start);
    EXPECT_NEAR(sim.lj_join[c.i][c.j], c.join, 1e-14);
    EXPECT_NEAR(sim.lj_join_sq[c.i][c.j], c.join * c.join, 1e-13);
  }
  // Germanium has no type line: no LJ even inside its group.
  EXPECT_EQ(sim.lj_cutoff_sq[3][4], 0.0);
  EXPECT_EQ(sim.lj_start[3][4], 0.0);
}

// C-C with cut_outer 2.0 and sigma 3.4: the row starts at 2.0 A with -shift and
// zero force, follows the cubic up to 3.23 A and the 12-6 curve beyond.
TEST(LjParam, StartUpSplineMeetsTheCurve) {
  fresh_state(0.3);
  set_cut_outer(1, 1, 2.0);
  type_line(6, 50.0, 3.4);
  ljparam();

  const double eps4 = 4.0 * 50.0 / 11605.0;
  const double sigma = 3.4;
  const double rs = 0.95 * sigma;
  const double d = rs - 2.0;
  const double c2 = sim.lj_spline_c2[1][1];
  const double c3 = sim.lj_spline_c3[1][1];
  ASSERT_NEAR(sim.lj_join[1][1], 3.23, 1e-14);

  // Value and slope of t^2 (c3 t + c2) at t = d against the curve at r_s.
  EXPECT_NEAR(d * d * (c3 * d + c2), lj_raw(eps4, sigma, rs), 1e-13);
  EXPECT_NEAR(3.0 * c3 * d * d + 2.0 * c2 * d, lj_slope(eps4, sigma, rs), 1e-12);

  const double shift = lj_raw(eps4, sigma, 8.5);
  const double* e = xlook.lj_table_energy[1][1];
  const double* f = xlook.lj_table_force[1][1];
  EXPECT_NEAR(e[1], -shift, 1e-16);
  EXPECT_EQ(f[1], 0.0);

  // Every grid point against the piecewise curve; the two pieces agree at r_s
  // to far better than the tolerance, so the branch taken there does not matter.
  const int kmax = 6500;  // (8.5 - 2.0) / 0.001
  double worst_e = 0.0;
  double worst_f = 0.0;
  for (int k = 1; k <= kmax; ++k) {
    const double r = 2.0 + (k - 1) * 0.001;
    const double t = r - 2.0;
    const double v = r < rs ? t * t * (c3 * t + c2) : lj_raw(eps4, sigma, r);
    const double dv = r < rs ? 3.0 * c3 * t * t + 2.0 * c2 * t : lj_slope(eps4, sigma, r);
    worst_e = std::fmax(worst_e, std::fabs(e[k] - (v - shift)));
    worst_f = std::fmax(worst_f, std::fabs(f[k] + dv / r));
  }
  EXPECT_LT(worst_e, 1e-12);
  EXPECT_LT(worst_f, 1e-12);
  EXPECT_NE(e[kmax], 0.0);
  EXPECT_EQ(e[kmax + 1], 0.0);
  EXPECT_EQ(f[kmax + 1], 0.0);
}

// Without bond-order cut-offs (tight-binding runs) a C row starts at r = 0;
// the first entry must be finite, with no force.
TEST(LjParam, BondedRowWithoutCutOuterStartsAtZero) {
  fresh_state(0.5);
  type_line(6, 50.0, 3.4);
  type_line(14, 50.0, 3.4);
  ljparam();
  const double eps4 = 4.0 * 50.0 / 11605.0;
  const double shift = lj_raw(eps4, 3.4, 8.5);
  EXPECT_EQ(sim.lj_start[1][1], 0.0);
  EXPECT_NEAR(sim.lj_join[1][1], 3.23, 1e-14);
  EXPECT_EQ(xlook.lj_table_force[1][1][1], 0.0);
  EXPECT_NEAR(xlook.lj_table_energy[1][1][1], -shift, 1e-16);
  for (int t : {1, 3}) {
    for (int k = 1; k <= lj_table_size + 1; ++k) {
      ASSERT_TRUE(std::isfinite(xlook.lj_table_energy[t][t][k])) << t << " " << k;
      ASSERT_TRUE(std::isfinite(xlook.lj_table_force[t][t][k])) << t << " " << k;
    }
  }
}

// A row needs (2.5 sigma - start) / 0.001 + 1 <= 10000 entries.
TEST(LjParam, TableSizeStop) {
  struct Case {
    const char* name;
    int atomic_number;
    double sigma;
    double cut_outer;
    int extra_atomic_number;  // 0: none
    double extra_sigma;
    const char* message;  // nullptr: no stop
  };
  const Case cases[] = {
      {"unbonded sigma 4.0 reaches 10 A", 18, 4.0, 0.0, 0, 0.0, " kmax,i,j:  10000 5 5"},
      {"unbonded sigma just below 4.0 fits", 18, 3.9996, 0.0, 0, 0.0, nullptr},
      {"bonded sigma 4.5 fits thanks to its start", 6, 4.5, 2.0, 0, 0.0, nullptr},
      {"bonded sigma 4.5 without a start", 6, 4.5, 0.0, 0, 0.0, " kmax,i,j:  11250 1 1"},
      {"first offending pair in type order", 6, 3.0, 2.0, 18, 5.0, " kmax,i,j:  10000 1 5"},
      {"more grid points than an int holds", 18, 1.0e6, 0.0, 0, 0.0, " kmax,i,j:  2500000000 5 5"},
      {"a cut-off whose square is infinite", 18, 1.0e200, 0.0, 0, 0.0, " kmax,i,j:   Infinity 5 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state(0.5);
    set_cut_outer(1, 1, c.cut_outer);
    const int t = type_line(c.atomic_number, 100.0, c.sigma);
    if (c.extra_atomic_number != 0) type_line(c.extra_atomic_number, 100.0, c.extra_sigma);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(ljparam());
      EXPECT_EQ(xlook.lj_table_energy[t][t][lj_table_size], 0.0);
      EXPECT_EQ(xlook.lj_table_energy[t][t][lj_table_size + 1], 0.0);
      EXPECT_EQ(xlook.lj_table_force[t][t][lj_table_size + 1], 0.0);
      continue;
    }
    try {
      ljparam();
      ADD_FAILURE() << "no stop";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.lines, std::vector<std::string>{c.message});
    }
  }
}

}  // namespace
}  // namespace covmd
