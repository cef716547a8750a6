// The cell search of the bond-order list against the all-pairs scan: on
// random systems the two must give the same list entry by entry (the
// many-body sums follow it), the same "kend= " line and, on overflow, the
// same message naming the same atom pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "bondorder/tests/test_support.h"
#include "core/cell_search.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/periodic.h"
#include "core/tests/cell_search_checks.h"

namespace covmd {
namespace {

struct Built {
  std::string output;              // standard output of the build
  std::vector<std::string> fatal;  // message lines when it stopped
  std::vector<int> start, j, pair_i, pair_j;
};

Built build(PairSearch method) {
  pair_search = method;
  sim.list_rebuild_flag = 1;
  sim.potential_energy = 0.0;
  Built b;
  ::testing::internal::CaptureStdout();
  try {
    caguts();
  } catch (const FatalError& e) {
    b.fatal = e.lines;
  }
  b.output = ::testing::internal::GetCapturedStdout();
  pair_search = PairSearch::cells;
  if (!b.fatal.empty()) return b;
  b.start.assign(bl.nlist_start + 1, bl.nlist_start + sim.np + 2);
  b.j.assign(bl.nlist_j + 1, bl.nlist_j + bl.kend + 1);
  b.pair_i.assign(bl.pair_i + 1, bl.pair_i + bl.kend + 1);
  b.pair_j.assign(bl.pair_j + 1, bl.pair_j + bl.kend + 1);
  return b;
}

void expect_same_list(const Built& cells, const Built& reference) {
  EXPECT_EQ(cells.fatal, reference.fatal);
  EXPECT_EQ(cells.output, reference.output);
  EXPECT_EQ(cells.start, reference.start);
  EXPECT_EQ(cells.j, reference.j);
  EXPECT_EQ(cells.pair_i, reference.pair_i);
  EXPECT_EQ(cells.pair_j, reference.pair_j);
}

// Largest list radius among the types 1..4 of the current atoms.
double reach() {
  double r_sq = 0.0;
  for (int i = 1; i <= sim.np; ++i)
    for (int k = 1; k <= sim.np; ++k)
      if (sim.atom_type[i] <= 4 && sim.atom_type[k] <= 4)
        r_sq = std::max(r_sq, bo.list_radius_sq[sim.atom_type[i]][sim.atom_type[k]]);
  return std::sqrt(r_sq);
}

struct Case {
  const char* name;
  std::array<double, 3> box;  // in units of the reach when `in_reach`, else A
  bool in_reach;
  int atoms;
  std::vector<int> types;  // drawn uniformly
  bool grid_cells;         // the cell grid is expected to be used
  double cluster = 0.0;    // > 0: atoms in a cube of this side (A) across the box corner
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Random atoms of the given types in the box (or in a cluster across its
// corner); then some moved onto the faces of the cells the grid will use and,
// unless `in_box`, onto the box faces, and some shifted by whole box lengths
// out of the box.
void place(const Case& c, unsigned seed, bool in_box) {
  std::mt19937_64 random(seed);
  auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  sim.np = c.atoms;
  for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = 0;
  for (int i = 1; i <= sim.np; ++i) sim.atom_type[i] = c.types[random() % c.types.size()];
  const double r = reach();
  for (int m = 0; m < 3; ++m) sim.box[m] = c.in_reach ? c.box[m] * r : c.box[m];
  for (int i = 1; i <= sim.np; ++i)
    for (int m = 0; m < 3; ++m)
      sim.position[m][i] = c.cluster > 0.0 ? sim.box[m] / 2.0 + (uniform() - 0.5) * c.cluster
                                           : (uniform() - 0.5) * sim.box[m];
  testing::put_atoms_on_faces(r, in_box);
}

class BondOrderListSearch : public ::testing::TestWithParam<Case> {};

TEST_P(BondOrderListSearch, CellsGiveTheAllPairsList) {
  const Case& c = GetParam();
  testing::set_up_bond_order(0.3);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const bool in_box = seed == 1;
    place(c, seed, in_box);
    const Built reference = build(PairSearch::all_pairs);
    const Built cells = build(PairSearch::cells);
    ASSERT_FALSE(reference.j.empty()) << reference.output << (reference.fatal.empty() ? "" : reference.fatal[0]);
    expect_same_list(cells, reference);
    testing::expect_grid(bond_order_cells, reach(), c.grid_cells, in_box && c.cluster == 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, BondOrderListSearch,
    ::testing::Values(
        Case{"MixedTypesInACube", {6.5, 6.5, 6.5}, true, 1500, {1, 2, 3, 4, 5, 6}, true},
        Case{"CarbonHydrogenOnly", {7.2, 5.1, 6.0}, true, 900, {1, 2, 2, 7}, true},
        Case{"ElongatedBox", {3.4, 3.2, 30.0}, true, 1200, {1, 2, 3, 4}, true},
        Case{"ExactlyThreeCellsEveryAxis", {3.00001, 3.00001, 3.99999}, true, 400, {1, 3, 4, 2}, true},
        Case{"SlabTooThinForThreeCells", {2.99999, 8.0, 8.0}, true, 300, {1, 2, 3}, true},
        Case{"WireThinInTwoAxes", {2.3, 9.0, 2.7}, true, 300, {1, 2, 3}, true},
        Case{"TooThinForThreeCellsEveryAxis", {2.5, 2.9, 2.2}, true, 120, {1, 2, 3}, false},
        Case{"HugeBoxCapsTheCellCount", {1000.0, 1000.0, 1000.0}, false, 2000, {1, 2, 3, 4, 5}, true, 25.0},
        Case{"HugeElongatedBox", {20.0, 20.0, 5000.0}, false, 1000, {3, 4}, true, 20.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct TiltedCase {
  const char* name;
  std::array<double, 3> box;   // in units of the reach
  std::array<double, 3> tilt;  // xy, xz, yz in units of the reach
  int atoms;
  bool grid_cells;  // some vector has room for three slices: the grid is used
};

void PrintTo(const TiltedCase& c, std::ostream* os) { *os << c.name; }

// Random atoms in fractional coordinates, every 7th on a face between the
// grid's slices and, unless `in_cell`, every 11th moved by whole lattice
// vectors out of the cell.
void place_tilted(const TiltedCase& c, unsigned seed, bool in_cell) {
  std::mt19937_64 random(seed);
  auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  sim.np = c.atoms;
  for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = 0;
  const int types[] = {1, 2, 3, 4, 5};
  for (int i = 1; i <= sim.np; ++i) sim.atom_type[i] = types[random() % 5];
  const double r = reach();
  for (int m = 0; m < 3; ++m) {
    sim.box[m] = c.box[m] * r;
    sim.tilt[m] = c.tilt[m] * r;
  }
  double width[3];
  perpendicular_widths(sim.box, sim.tilt, width);
  for (int i = 1; i <= sim.np; ++i) {
    double s[3] = {uniform() - 0.5, uniform() - 0.5, uniform() - 0.5};
    if (i % 7 == 0) {
      const int m = i % 3;
      const int slices = std::max(1, static_cast<int>(width[m] / (r * (1.0 + 1e-6))));
      s[m] = -0.5 + static_cast<double>(i % (slices + 1)) / slices;
    }
    if (!in_cell && i % 11 == 0) s[i % 3] += (i % 4) - 1.5 > 0 ? 2.0 : -1.0;
    sim.position[0][i] = s[0] * sim.box[0] + s[1] * sim.tilt[0] + s[2] * sim.tilt[1];
    sim.position[1][i] = s[1] * sim.box[1] + s[2] * sim.tilt[2];
    sim.position[2][i] = s[2] * sim.box[2];
  }
}

class TiltedBondOrderListSearch : public ::testing::TestWithParam<TiltedCase> {};

TEST_P(TiltedBondOrderListSearch, CellsGiveTheAllPairsList) {
  const TiltedCase& c = GetParam();
  testing::set_up_bond_order(0.3);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    place_tilted(c, seed, seed == 1);
    const Built reference = build(PairSearch::all_pairs);
    const Built cells = build(PairSearch::cells);
    ASSERT_FALSE(reference.j.empty()) << reference.output << (reference.fatal.empty() ? "" : reference.fatal[0]);
    expect_same_list(cells, reference);
    double width[3];
    perpendicular_widths(sim.box, sim.tilt, width);
    for (int m = 0; m < 3; ++m)
      if (!c.grid_cells)
        EXPECT_EQ(bond_order_cells.cells(m), 0) << "vector " << m;
      else if (width[m] >= 3.0 * reach() * (1.0 + 1e-6))
        EXPECT_GE(bond_order_cells.cells(m), 3) << "vector " << m;
      else
        EXPECT_GE(bond_order_cells.cells(m), 1) << "vector " << m;
  }
  for (double& t : sim.tilt) t = 0.0;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, TiltedBondOrderListSearch,
    ::testing::Values(TiltedCase{"BLeaningAlongX", {6.5, 6.0, 6.2}, {2.5, 0.0, 0.0}, 1200, true},
                      TiltedCase{"AllThreeTilts", {6.8, 6.4, 6.6}, {-2.1, 3.0, -1.7}, 1200, true},
                      TiltedCase{"TiltsBeyondHalfALength", {6.0, 6.5, 7.0}, {5.2, -4.4, 4.9}, 1000, true},
                      TiltedCase{"Hexagonal", {7.0, 6.06217782649107, 5.0}, {-3.5, 0.0, 0.0}, 900, true},
                      TiltedCase{"ExactlyThreeSlicesAcross", {3.0001, 3.5, 3.2}, {0.0, 0.0, 0.4}, 300, true},
                      TiltedCase{"SlabTooThinForThreeSlices", {2.3, 6.0, 6.5}, {0.5, 0.3, 0.2}, 600, true},
                      TiltedCase{"WireTooThinAlongTwoVectors", {2.1, 2.8, 9.0}, {1.0, -0.6, 0.4}, 400, true},
                      TiltedCase{"TooThinForThreeSlicesEveryVector", {2.3, 2.6, 2.9}, {0.5, 0.3, 0.2}, 200, false}),
    [](const ::testing::TestParamInfo<TiltedCase>& info) { return std::string(info.param.name); });

TEST(BondOrderListSearchOverflow, NamesTheSameAtomPairAsTheAllPairsScan) {
  // Diamond with a 1 A skin lists its first three shells (28 neighbours per
  // atom): 2744 atoms need more than 60000 entries.
  testing::set_up_bond_order(1.0);
  const double a = 3.567;
  const int n = 7;
  const double basis[8][3] = {{0, 0, 0},          {0, 0.5, 0.5},      {0.5, 0, 0.5},
                              {0.5, 0.5, 0},      {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75},
                              {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  sim.np = 0;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z)
        for (const auto& b : basis) {
          const int i = ++sim.np;
          sim.atom_type[i] = 1;
          const double r[3] = {(x + b[0]) * a, (y + b[1]) * a, (z + b[2]) * a};
          for (int m = 0; m < 3; ++m) sim.position[m][i] = r[m] - n * a / 2.0;
        }
  for (double& L : sim.box) L = n * a;
  const Built reference = build(PairSearch::all_pairs);
  const Built cells = build(PairSearch::cells);
  ASSERT_EQ(reference.fatal.size(), 4u);
  EXPECT_EQ(reference.fatal[0], " kend exceeds nlmax");
  EXPECT_GE(bond_order_cells.cells(0), 3);
  expect_same_list(cells, reference);
}

}  // namespace
}  // namespace covmd
