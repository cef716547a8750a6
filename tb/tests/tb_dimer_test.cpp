// Two carbon atoms (natx = 2): the Slater-Koster block, the neighbour bound,
// the box guard of multi-atom cells, and forces against finite differences of
// the energy over bond lengths in every branch of s(r) and phi(r).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/fatal.h"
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

TEST(TightBindingDimer, CellsWithABoxLengthBelowTwiceTheCutoffStop) {
  struct Row {
    Xyz box;
    bool stops;
    const char* message;
  };
  for (const Row row : {Row{{5.1, 10.0, 10.0}, true, " box=  5.1  10.  10. too small for 2 tight-binding atoms"},
                        Row{{10.0, 10.0, 3.0}, true, " box=  10.  10.  3. too small for 2 tight-binding atoms"},
                        Row{{5.2, 5.2, 5.2}, false, ""}}) {
    place_carbon({{0.0, 0.0, 0.0}, {1.42, 0.0, 0.0}}, row.box);
    if (row.stops) {
      try {
        evaluate();
        ADD_FAILURE() << "no stop for box " << row.box[0] << " " << row.box[2];
      } catch (const FatalError& error) {
        ASSERT_EQ(error.lines.size(), 2u);
        EXPECT_EQ(error.lines[0], row.message);
        EXPECT_EQ(error.lines[1], " with more than one atom every box length must be at least 5.2");
      }
    } else {
      EXPECT_NO_THROW(evaluate());
    }
  }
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
