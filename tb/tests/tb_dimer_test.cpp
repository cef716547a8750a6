// Two carbon atoms (natx = 2): the Slater-Koster block, the neighbour bound,
// the box guard of multi-atom cells, and forces against finite differences of
// the energy over bond lengths in every branch of s(r) and phi(r).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "core/fatal.h"
#include "tb/tests/tb_support.h"

namespace covmd::tbtest {
namespace {

static_assert(natx == 2, "this test is built with natx = 2");

TEST(TightBindingDimer, HamiltonianBlockOfABondAlongX) {
  place_carbon({{0.0, 0.0, 0.0}, {1.42, 0.0, 0.0}}, {10.0, 10.0, 10.0});
  tb_cell_from_box();
  neighbor();
  laske_h();
  ASSERT_EQ(tb.tb_neighbors[1][0], 1);
  ASSERT_EQ(tb.tb_neighbors[2][0], 1);

  const double s = smooth(1.42);
  // Rows 5..8 (atom 2) against columns 1..4 (atom 1); d = r1 - r2 points along -x.
  const double block[4][4] = {{-5.0 * s, 4.699999809265137 * s, 0.0, 0.0},
                              {-4.699999809265137 * s, 5.5 * s, 0.0, 0.0},
                              {0.0, 0.0, -1.5499999523162842 * s, 0.0},
                              {0.0, 0.0, 0.0, -1.5499999523162842 * s}};
  for (int o = 1; o <= 4; ++o)
    for (int op = 1; op <= 4; ++op) EXPECT_NEAR(tb_h(4 + o, op), block[o - 1][op - 1], 1e-15) << o << "," << op;
  for (int p = 1; p <= 8; ++p)
    for (int q = 1; q <= 8; ++q) {
      EXPECT_EQ(tb_h(p, q), tb_h(q, p)) << p << "," << q;
      const bool same_atom = (p - 1) / 4 == (q - 1) / 4;
      if (same_atom) {
        EXPECT_EQ(tb_h(p, q), p != q ? 0.0 : ((p - 1) % 4 == 0 ? -2.990000009536743 : 3.7100000381469727));
      }
    }
}

// The block of atom 2's rows against atom 1's columns, as laske_h builds it.
std::array<std::array<double, 4>, 4> dimer_block(const std::array<double, 3>& second) {
  place_carbon({{0.0, 0.0, 0.0}, second}, {10.0, 10.0, 10.0});
  tb_cell_from_box();
  neighbor();
  laske_h();
  std::array<std::array<double, 4>, 4> block{};
  for (int o = 0; o < 4; ++o)
    for (int op = 0; op < 4; ++op) block[o][op] = tb_h(5 + o, 1 + op);
  return block;
}

// Turning the bond turns the p orbitals with it: the block of a bond along any
// direction e is T B_x T^T, with B_x the block along x and T = diag(1, R) for
// the rotation R that takes x to e. Catches direction cosines in wrong slots
// or with wrong signs, which a bond along an axis cannot show.
TEST(TightBindingDimer, HamiltonianBlockTurnsWithTheBond) {
  const double r = 1.47;
  const auto along_x = dimer_block({r, 0.0, 0.0});
  const std::array<double, 3> e = {0.48, -0.6, 0.64};  // unit length
  // Rodrigues: axis k = x cross e normalised, cos = e_x, sin = |x cross e|.
  const double sin_t = std::sqrt(e[1] * e[1] + e[2] * e[2]), cos_t = e[0];
  const double k[3] = {0.0, -e[2] / sin_t, e[1] / sin_t};
  double rot[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) rot[a][b] = (a == b ? cos_t : 0.0) + (1.0 - cos_t) * k[a] * k[b];
  rot[0][1] -= sin_t * k[2];
  rot[0][2] += sin_t * k[1];
  rot[1][0] += sin_t * k[2];
  rot[1][2] -= sin_t * k[0];
  rot[2][0] -= sin_t * k[1];
  rot[2][1] += sin_t * k[0];
  double t[4][4] = {{1, 0, 0, 0}};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) t[a + 1][b + 1] = rot[a][b];

  const auto turned = dimer_block({r * e[0], r * e[1], r * e[2]});
  for (int o = 0; o < 4; ++o)
    for (int op = 0; op < 4; ++op) {
      double expected = 0.0;
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) expected += t[o][a] * along_x[a][b] * t[op][b];
      EXPECT_NEAR(turned[o][op], expected, 1e-13) << o << "," << op;
    }
}

TEST(TightBindingDimer, NearlyCoincidentAtomsAgainstTheSinglePrecisionBound) {
  struct Row {
    double separation;
    int listed;
  };
  for (const Row row : {Row{0.1, 1}, Row{0.0999, 0}}) {
    place_carbon({{0.0, 0.0, 0.0}, {row.separation, 0.0, 0.0}}, {10.0, 10.0, 10.0});
    tb_cell_from_box();
    neighbor();
    EXPECT_EQ(tb.tb_neighbors[1][0], row.listed) << row.separation;
  }
}

// A tilted cell is checked on its perpendicular widths, which the message then
// gives: 5.5 x 5.5 x 10 tilted by xy = 2.75 is 4.92 A wide across x.
TEST(TightBindingDimer, CellsNarrowerThanTwiceTheCutoffStop) {
  struct Row {
    Xyz box;
    double tilt_xy;
    const char* first;
    const char* second;
  };
  const char* lengths = " with more than one atom every box length must be at least 5.2";
  for (const Row row :
       {Row{{5.1, 10.0, 10.0}, 0.0, " box=  5.1  10.  10. too small for 2 tight-binding atoms", lengths},
        Row{{10.0, 10.0, 3.0}, 0.0, " box=  10.  10.  3. too small for 2 tight-binding atoms", lengths},
        Row{{5.5, 5.5, 10.0}, 2.75, " box=  5.5  5.5  10. too small for 2 tight-binding atoms",
            " cell widths=  4.91934955  5.5  10. must be at least 5.2"},
        Row{{5.2, 5.2, 5.2}, 0.0, nullptr, nullptr}}) {
    place_carbon({{0.0, 0.0, 0.0}, {1.42, 0.0, 0.0}}, row.box);
    sim.tilt[0] = row.tilt_xy;
    if (row.first) {
      try {
        evaluate();
        ADD_FAILURE() << "no stop for box " << row.box[0] << " " << row.box[2];
      } catch (const FatalError& error) {
        ASSERT_EQ(error.lines.size(), 2u);
        EXPECT_EQ(error.lines[0], row.first);
        EXPECT_EQ(error.lines[1], row.second);
      }
    } else {
      EXPECT_NO_THROW(evaluate());
    }
  }
  sim.tilt[0] = 0.0;
}

// In a 1 A box all 27 images of the partner and 26 of the atom itself lie
// within the cut-off: more than the 40 entries an atom has room for.
TEST(TightBindingDimer, NeighbourOverflowStopsWithTheCapacity) {
  place_carbon({{0.0, 0.0, 0.0}, {0.3, 0.2, 0.1}}, {1.0, 1.0, 1.0});
  tb_cell_from_box();
  try {
    neighbor();
    FAIL() << "no stop";
  } catch (const FatalError& error) {
    ASSERT_EQ(error.lines.size(), 2u);
    EXPECT_EQ(error.lines[0], " atom 1 has more than 40 tight-binding neighbours");
    EXPECT_EQ(error.lines[1], " increase tb_neighbor_capacity in common_tb and recompile");
  }
}

// The bond lies along a general direction so that every component is exercised.
TEST(TightBindingDimer, ForcesAreTheGradientOfTheEnergyAtEveryBondLength) {
  const double ux = 0.48, uy = -0.6, uz = 0.64;  // unit vector
  for (double r : {1.2, 1.42, 1.8, 2.3, 2.47, 2.52, 2.565, 2.575, 2.595}) {
    SCOPED_TRACE(r);
    place_carbon({{0.3, 0.2, -0.1}, {0.3 + r * ux, 0.2 + r * uy, -0.1 + r * uz}}, {12.0, 12.0, 12.0});
    EXPECT_LT(max_force_error(1e-6), 2e-7);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.atom_force[c][1], -sim.atom_force[c][2], 1e-12);
  }
}

TEST(TightBindingDimer, AtomsBeyondTheCutoffAreFree) {
  place_carbon({{0.0, 0.0, 0.0}, {2.61, 0.0, 0.0}}, {12.0, 12.0, 12.0});
  EXPECT_NEAR(evaluate(), 0.0, 1e-12);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.atom_force[c][1], 0.0);
}

}  // namespace
}  // namespace covmd::tbtest
