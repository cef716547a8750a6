// caguts: the neighbour list, the per-entry pair data and the repulsion.
//
// The populations stay 0 in these tests, so only caguts' own terms are seen
// (the many-body terms are called only for populated types).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bondorder/bondorder.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "bondorder/tests/test_support.h"
#include "core/common_n.h"
#include "core/fatal.h"

namespace covmd {
namespace {

using testing::set_up_bond_order;

struct Atom {
  int type;
  double x, y, z;
};

class CagutsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_up_bond_order(0.3); }

  void place(const std::vector<Atom>& atoms, double box = 100.0) {
    sim.np = static_cast<int>(atoms.size());
    for (int c = 0; c < 3; ++c) sim.box[c] = box;
    for (int i = 1; i <= sim.np; ++i) {
      const Atom& a = atoms[i - 1];
      sim.atom_type[i] = a.type;
      sim.position[0][i] = a.x;
      sim.position[1][i] = a.y;
      sim.position[2][i] = a.z;
    }
  }

  // One force evaluation as the dispatcher makes it; returns what caguts wrote
  // on standard output.
  std::string evaluate(int rebuild_flag = 1) {
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
    sim.potential_energy = 0.0;
    sim.list_rebuild_flag = rebuild_flag;
    ::testing::internal::CaptureStdout();
    caguts();
    return ::testing::internal::GetCapturedStdout();
  }

  static std::vector<std::pair<int, int>> entries() {
    std::vector<std::pair<int, int>> list;
    for (int k = 1; k <= bl.kend; ++k) list.emplace_back(bl.pair_i[k], bl.pair_j[k]);
    return list;
  }
};

// fc * (1 + Q/r) * A * exp(-alpha r) of a carbon pair inside R1.
double carbon_repulsion(double r) {
  return (1.0 + 0.3134602960832605 / r) * 10953.54416216992 * std::exp(-4.746539060659529 * r);
}

// The same for a carbon-hydrogen pair, whose cut-off runs from 1.3 to 1.8 A.
double carbon_hydrogen_repulsion(double r) {
  const double fc = r <= 1.3 ? 1.0 : 0.5 * (1.0 + std::cos(std::acos(-1.0) * (r - 1.3) / 0.5));
  return fc * (1.0 + 0.340775728225708 / r) * 149.9409942626953 * std::exp(-4.102550029754639 * r);
}

TEST_F(CagutsTest, TwoCarbonsShareOneRepulsion) {
  place({{1, 0.3, -0.2, 0.1}, {1, 0.3 + 0.9, -0.2 + 1.2, 0.1}});  // 1.5 A along (0.6, 0.8, 0)
  sim.atom_energy[1] = sim.atom_energy[2] = 99.0;
  EXPECT_EQ(evaluate(), " kend=  2\n");

  EXPECT_EQ(bl.kend, 2);
  EXPECT_EQ(entries(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}));
  EXPECT_EQ(bl.nlist_start[1], 1);
  EXPECT_EQ(bl.nlist_start[2], 2);
  EXPECT_EQ(bl.nlist_start[3], 3);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(bl.pair_kind[k], 1);
    EXPECT_NEAR(bl.pair_dist[k], 1.5, 1e-12);
    EXPECT_NEAR(bl.pair_fc[k], 1.0, 1e-12);
    EXPECT_NEAR(bl.pair_dfc[k], 0.0, 1e-12);
  }
  EXPECT_NEAR(bl.pair_vec[0][1], -0.9, 1e-12);
  EXPECT_NEAR(bl.pair_vec[1][1], -1.2, 1e-12);
  EXPECT_NEAR(bl.pair_vec[0][2], 0.9, 1e-12);
  EXPECT_NEAR(bl.pair_vec[1][2], 1.2, 1e-12);

  const double expected = carbon_repulsion(1.5);
  EXPECT_NEAR(sim.potential_energy, expected, 1e-6 * expected);
  EXPECT_DOUBLE_EQ(sim.atom_energy[1], sim.potential_energy / 2);
  EXPECT_DOUBLE_EQ(sim.atom_energy[2], sim.potential_energy / 2);

  const double attr = 0.5 * (12388.79197798375 * std::exp(-4.720452312717397 * 1.5) +
                             17.56740646508968 * std::exp(-1.433213249951261 * 1.5) +
                             30.71493208065162 * std::exp(-1.382691250599169 * 1.5));
  EXPECT_NEAR(bl.pair_attr[1], attr, 1e-6 * attr);

  // Repulsion pushes the atoms apart along the bond: F_1 = -dV/dr * (r_1 - r_2)/r.
  const double h = 1e-6;
  const double dv = (carbon_repulsion(1.5 + h) - carbon_repulsion(1.5 - h)) / (2 * h);
  EXPECT_NEAR(sim.atom_force[0][1], -dv * -0.6, 1e-6 * std::fabs(dv));
  EXPECT_NEAR(sim.atom_force[1][1], -dv * -0.8, 1e-6 * std::fabs(dv));
  EXPECT_EQ(sim.atom_force[2][1], 0.0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.atom_force[c][1], -sim.atom_force[c][2]) << c;
}

TEST_F(CagutsTest, PairsBeyondTheCutOffButInsideTheSkinAreListedWithoutInteraction) {
  struct Case {
    const char* name;
    int type_a, type_b;
    double r;
  };
  const Case cases[] = {
      {"carbon pair at 2.1 A (2.1 <= 2.3)", 1, 1, 2.1},
      {"carbon 0.2 A from silicon (0.2 <= 0.3)", 1, 3, 0.2},
      {"hydrogen coinciding with germanium", 2, 4, 0.0},
      {"silicon coinciding with carbon", 3, 1, 0.0},
  };
  for (const auto& c : cases) {
    place({{c.type_a, 1.0, 2.0, 3.0}, {c.type_b, 1.0, 2.0, 3.0 + c.r}});
    evaluate();
    EXPECT_EQ(bl.kend, 2) << c.name;
    EXPECT_EQ(bl.pair_kind[1], 0) << c.name;
    EXPECT_EQ(bl.pair_kind[2], 0) << c.name;
    EXPECT_EQ(sim.potential_energy, 0.0) << c.name;
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(sim.atom_energy[i], 0.0) << c.name;
      for (int m = 0; m < 3; ++m) EXPECT_EQ(sim.atom_force[m][i], 0.0) << c.name;
    }
  }
}

TEST_F(CagutsTest, PairsAreFoundThroughThePeriodicBoundary) {
  const double box = 10.0;
  for (int axis = 0; axis < 3; ++axis) {
    double a[3] = {0.1, -0.4, 0.7};
    double b[3] = {0.1, -0.4, 0.7};
    a[axis] = 0.2;
    b[axis] = box - 1.3;  // folded nowhere: caguts applies the minimum image itself
    place({{1, a[0], a[1], a[2]}, {1, b[0], b[1], b[2]}}, box);
    evaluate();
    ASSERT_EQ(bl.kend, 2) << axis;
    EXPECT_EQ(bl.pair_kind[1], 1) << axis;
    EXPECT_NEAR(bl.pair_dist[1], 1.5, 1e-12) << axis;
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(bl.pair_vec[m][1], m == axis ? 1.5 : 0.0, 1e-12) << axis;
      EXPECT_NEAR(bl.pair_vec[m][2], m == axis ? -1.5 : 0.0, 1e-12) << axis;
    }
    EXPECT_GT(sim.atom_force[axis][1], 0.0) << "atom 1 is pushed away from the image of atom 2";
  }
}

TEST_F(CagutsTest, PairAtExactlyTheCutOffIsBondedWithZeroEnergy) {
  place({{1, 0.0, 0.0, 0.0}, {1, 2.0, 0.0, 0.0}});
  evaluate();
  ASSERT_EQ(bl.kend, 2);
  EXPECT_EQ(bl.pair_kind[1], 1);
  EXPECT_EQ(bl.pair_dist[1], 2.0);
  EXPECT_NEAR(bl.pair_fc[1], 0.0, 1e-9);
  EXPECT_NEAR(sim.potential_energy, 0.0, 1e-9);
}

TEST_F(CagutsTest, HalfABoxApartTakesTheImageAwayFromZero) {
  // x_1 - x_2 = -L/2 rounds to the image at +L/2, and the reverse entry to -L/2.
  set_up_bond_order(3.5);
  place({{1, -2.5, 0.0, 0.0}, {1, 2.5, 0.0, 0.0}}, 10.0);
  evaluate();
  ASSERT_EQ(bl.kend, 2);
  EXPECT_EQ(bl.pair_vec[0][1], 5.0);
  EXPECT_EQ(bl.pair_vec[0][2], -5.0);
}

TEST_F(CagutsTest, SiliconGermaniumPairsRepelWithoutScreening) {
  place({{3, 0.0, 0.0, 0.0}, {4, 2.0, 0.0, 0.0}});
  evaluate();
  ASSERT_EQ(bl.kend, 2);
  EXPECT_EQ(bl.pair_kind[1], 2);
  const double expected = std::sqrt(1830.8 * 1769.0) * std::exp(-(2.4799 + 2.4451) / 2 * 2.0);
  EXPECT_NEAR(sim.potential_energy, expected, 1e-6 * expected);
  EXPECT_LT(sim.atom_force[0][1], 0.0);
}

TEST_F(CagutsTest, LennardJonesOnlyAtomsTakeNoPart) {
  place({{1, 0.0, 0.0, 0.0}, {5, 0.75, 0.0, 0.0}, {1, 1.5, 0.0, 0.0}, {7, 1.6, 0.0, 0.0}});
  evaluate();
  EXPECT_EQ(entries(), (std::vector<std::pair<int, int>>{{1, 3}, {3, 1}}));
  EXPECT_EQ(bl.nlist_start[1], 1);
  EXPECT_EQ(bl.nlist_start[2], 2);
  EXPECT_EQ(bl.nlist_start[3], 2);  // atom 2's block is empty
  EXPECT_EQ(bl.nlist_start[4], 3);
  EXPECT_EQ(bl.nlist_start[5], 3);
  EXPECT_EQ(sim.atom_energy[2], 0.0);
  EXPECT_EQ(sim.atom_force[0][2], 0.0);
}

TEST_F(CagutsTest, BlocksFollowAtomOrderWithNeighboursIncreasing) {
  // A chain 4 - 1 - 3 - 2 with atom 5 far away and atom 6 near 2.
  place({{1, 0.0, 0.0, 0.0},
         {1, 3.0, 0.0, 0.0},
         {1, 1.5, 0.0, 0.0},
         {1, -1.5, 0.0, 0.0},
         {2, 40.0, 0.0, 0.0},
         {2, 4.0, 1.0, 0.0}});
  evaluate();
  const std::vector<std::pair<int, int>> expected = {{1, 3}, {1, 4}, {2, 3}, {2, 6}, {3, 1},
                                                     {3, 2}, {4, 1}, {6, 2}};
  EXPECT_EQ(entries(), expected);
  const int starts[8] = {0, 1, 3, 5, 7, 8, 8, 9};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(bl.nlist_start[i], starts[i]) << i;
  for (int k = 1; k <= bl.kend; ++k) EXPECT_EQ(bl.nlist_j[k], bl.pair_j[k]);
  // Each unordered pair is repelled once: three C-C pairs at 1.5 A and one C-H
  // at sqrt(2) A, inside its cut-off region.
  const double energy = 3 * carbon_repulsion(1.5) + carbon_hydrogen_repulsion(std::sqrt(2.0));
  EXPECT_NEAR(sim.potential_energy, energy, 1e-6 * energy);
}

TEST_F(CagutsTest, FlagTwoReusesTheListAndRefreshesItsEntries) {
  place({{1, 0.0, 0.0, 0.0}, {1, 1.5, 0.0, 0.0}, {1, 0.0, 5.0, 0.0}});
  evaluate();
  ASSERT_EQ(bl.kend, 2);

  // Atom 3 comes within bonding range and the pair moves apart: with flag 2 the
  // old list stays, but its entries are refreshed.
  sim.position[1][3] = 1.4;
  sim.position[0][2] = 1.6;
  EXPECT_EQ(evaluate(2), "");
  EXPECT_EQ(bl.kend, 2);
  EXPECT_NEAR(bl.pair_dist[1], 1.6, 1e-12);
  EXPECT_NEAR(sim.potential_energy, carbon_repulsion(1.6), 1e-6 * carbon_repulsion(1.6));
  EXPECT_EQ(sim.atom_force[1][3], 0.0);

  EXPECT_EQ(evaluate(1), " kend=  6\n");
  EXPECT_EQ(bl.kend, 6);
}

// Two bonded atoms on one spot would give 0/0 angles in the many-body terms;
// the run stops naming them instead of crashing.
TEST_F(CagutsTest, CoincidentBondedAtomsStopTheRun) {
  const struct {
    const char* name;
    int type_a, type_b;
  } cases[] = {{"carbon on carbon", 1, 1}, {"hydrogen on carbon", 2, 1}, {"silicon on germanium", 3, 4}};
  for (const auto& c : cases) {
    place({{1, 0.0, 0.0, 0.0}, {c.type_a, 5.0, 1.0, 2.0}, {c.type_b, 5.0, 1.0, 2.0}});
    try {
      evaluate();
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const FatalError& e) {
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(e.lines, std::vector<std::string>{" atoms 2 and 3 coincide"}) << c.name;
    }
  }
}

TEST_F(CagutsTest, ListHoldsExactlyNlmaxEntries) {
  // 250 clusters of 16 carbons, every cluster member within 2.3 A of the
  // others: 250 * 16 * 15 = 60000 entries.
  std::vector<Atom> atoms;
  for (int cluster = 0; cluster < 250; ++cluster) {
    const double cx = 10.0 * (cluster % 16) - 80.0;
    const double cy = 10.0 * (cluster / 16) - 80.0;
    for (int m = 0; m < 16; ++m) atoms.push_back({1, cx + 0.5 * (m % 2), cy + 0.5 * (m / 2 % 2), 0.5 * (m / 4)});
  }
  place(atoms, 1000.0);
  EXPECT_EQ(evaluate(), " kend=  60000\n");
  EXPECT_EQ(bl.kend, nlmax);
  EXPECT_EQ(bl.nlist_start[4001], 60001);

  // One more pair needs a 60001st entry: the first entry of atom 4001.
  atoms.push_back({1, 200.0, 200.0, 0.0});
  atoms.push_back({1, 201.5, 200.0, 0.0});
  place(atoms, 1000.0);
  try {
    evaluate();
    FAIL() << "no stop at the list overflow";
  } catch (const FatalError& e) {
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.lines, (std::vector<std::string>{" kend exceeds nlmax", " i,j,np =  4001 4002 4002",
                                                  " increase nlmax and recompile",
                                                  " (CMake option COVMD_NLMAX)"}));
  }
}

}  // namespace
}  // namespace covmd
