// The cell search of the Lennard-Jones pair list against the all-pairs scan:
// on random systems of types with several radii (and one type without
// Lennard-Jones), with pairs just within the largest radius placed where the
// cells the search passes over come closest, the lists must be identical
// entry by entry, since the energy is summed in list order; with the vectors
// and with the plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include "core/cell_search.h"
#include "core/periodic.h"
#include "core/tests/cell_search_checks.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj_fixture.h"

namespace covmd {
namespace {

using namespace lj_test;

struct Case {
  const char* name;
  std::array<double, 3> box;  // in units of the largest list radius when `in_reach`, else A
  bool in_reach;
  int atoms;
  bool grid_cells;       // the cell grid is expected to be used
  double cluster = 0.0;  // > 0: atoms in a cube of this side (A) across the box corner
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Types: carbon and silicon with their own parameters, hydrogen without any
// (its pairs have radius 0), and four further elements of different sizes.
std::vector<int> set_up_types() {
  fresh_state(0.4);
  std::vector<int> types = {type_line(6, 28.0, 3.4), 2, type_line(14, 200.0, 3.8), type_line(18, 120.0, 3.4),
                            type_line(10, 36.0, 2.75), type_line(36, 170.0, 3.6), type_line(54, 230.0, 3.95)};
  ljparam();
  return types;
}

// The largest list radius over the pairs of `types`, and the two types it belongs to.
double widest_pair(const std::vector<int>& types, std::array<int, 2>& widest) {
  double reach_sq = 0.0;
  for (int a : types)
    for (int b : types)
      if (sim.lj_list_radius_sq[a][b] > reach_sq) {
        reach_sq = sim.lj_list_radius_sq[a][b];
        widest = {a, b};
      }
  return std::sqrt(reach_sq);
}

std::vector<std::array<int, 2>> build(PairSearch method) {
  pair_search = method;
  sim.list_rebuild_flag = 1;
  ljguts();
  pair_search = PairSearch::cells;
  std::vector<std::array<int, 2>> list;
  for (int n = 1; n <= eatint.lj_pair_count; ++n) list.push_back({eatint.lj_pair_i[n], eatint.lj_pair_j[n]});
  return list;
}

class LjPairSearch : public ::testing::TestWithParam<Case> {};

TEST_P(LjPairSearch, CellsGiveTheAllPairsList) {
  const Case& c = GetParam();
  const std::vector<int> types = set_up_types();
  std::array<int, 2> widest{};  // the types of the largest radius
  const double reach = widest_pair(types, widest);
  for (int m = 0; m < 3; ++m) sim.box[m] = c.in_reach ? c.box[m] * reach : c.box[m];

  std::mt19937_64 random(17);
  auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  const double axis = 1.0, face = 1.0 / std::sqrt(2.0), body = 1.0 / std::sqrt(3.0);
  const double directions[][3] = {{axis, 0.0, 0.0}, {0.0, axis, 0.0}, {0.0, 0.0, axis}, {face, face, 0.0},
                                  {face, 0.0, face}, {0.0, face, face}, {body, body, body}};
  for (int round = 0; round < 3; ++round) {
    sim.np = 0;
    for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = 0;
    for (int n = 0; n < c.atoms; ++n) {
      double r[3];
      if (n % 13 != 0) {
        for (int m = 0; m < 3; ++m)
          r[m] = c.cluster > 0.0 ? sim.box[m] / 2.0 + (uniform() - 0.5) * c.cluster : (uniform() - 0.5) * sim.box[m];
        add_atom(types[random() % types.size()], r[0], r[1], r[2]);
        continue;
      }
      // A pair of the largest radius a billionth within it: the upper atom on
      // a corner of the grid's cells, the lower one below it along an axis or
      // a diagonal. The cell of the upper atom comes as close to the lower one
      // as the pair does, so a cell passed over a little early would lose it.
      const double(&direction)[3] = directions[random() % std::size(directions)];
      double lower[3];
      for (int m = 0; m < 3; ++m) {
        const double L = sim.box[m];
        const int cells = std::max(1, static_cast<int>(L / (reach * (1.0 + 1e-6)))) * cell_span[m];
        const int corner = 1 + static_cast<int>(random() % std::max(1, cells - 1));  // not on the box face
        r[m] = -L / 2.0 + corner * (L / cells);
        lower[m] = fold(r[m] - (1.0 - 1e-9) * reach * direction[m], L);
      }
      add_atom(widest[0], lower[0], lower[1], lower[2]);
      add_atom(widest[1], r[0], r[1], r[2]);
      ++n;
    }
    // Atoms on the faces of the grid's cells; after the first round also on
    // the box faces and shifted by whole box lengths out of the box.
    const bool in_box = round == 0;
    covmd::testing::put_atoms_on_faces(reach, in_box);

    const auto reference = build(PairSearch::all_pairs);
    ASSERT_FALSE(reference.empty());
    // The plain loop and, where the processor has them, the vectors.
    const bool vectors = vector_scan;
    for (bool use_vectors : {false, vectors}) {
      vector_scan = use_vectors;
      EXPECT_EQ(build(PairSearch::cells), reference) << (use_vectors ? "vectors" : "plain loop");
    }
    vector_scan = vectors;
    covmd::testing::expect_grid(lj_cells, reach, c.grid_cells, in_box && c.cluster == 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, LjPairSearch,
    ::testing::Values(Case{"MixedRadiiInACube", {4.5, 4.5, 4.5}, true, 3000, true},
                      Case{"ElongatedBox", {3.3, 3.1, 12.0}, true, 2500, true},
                      Case{"ExactlyThreeCellsEveryAxis", {3.00001, 3.00001, 3.99999}, true, 900, true},
                      Case{"SlabTooThinForThreeCells", {4.0, 2.99999, 4.0}, true, 900, true},
                      Case{"WireThinInTwoAxes", {2.5, 2.2, 6.0}, true, 900, true},
                      Case{"TooThinForThreeCellsEveryAxis", {2.9, 2.5, 2.99999}, true, 600, false},
                      Case{"HugeBoxCapsTheCellCount", {3000.0, 3000.0, 3000.0}, false, 1500, true, 40.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Tilted cells: random atoms in fractional coordinates, and pairs of the
// largest radius a billionth within it whose upper atom sits on a corner of
// the grid's slices; after the first round some atoms are moved by whole
// lattice vectors out of the cell.
struct TiltedCase {
  const char* name;
  std::array<double, 3> box;   // in units of the largest list radius
  std::array<double, 3> tilt;  // xy, xz, yz, same units
  int atoms;
};

void PrintTo(const TiltedCase& c, std::ostream* os) { *os << c.name; }

class TiltedLjPairSearch : public ::testing::TestWithParam<TiltedCase> {};

TEST_P(TiltedLjPairSearch, CellsGiveTheAllPairsList) {
  const TiltedCase& c = GetParam();
  const std::vector<int> types = set_up_types();
  std::array<int, 2> widest{};
  const double reach = widest_pair(types, widest);
  for (int m = 0; m < 3; ++m) {
    sim.box[m] = c.box[m] * reach;
    sim.tilt[m] = c.tilt[m] * reach;
  }
  double width[3];
  perpendicular_widths(sim.box, sim.tilt, width);
  const auto cartesian = [](const double (&s)[3], double (&r)[3]) {
    r[0] = s[0] * sim.box[0] + s[1] * sim.tilt[0] + s[2] * sim.tilt[1];
    r[1] = s[1] * sim.box[1] + s[2] * sim.tilt[2];
    r[2] = s[2] * sim.box[2];
  };
  std::mt19937_64 random(23);
  auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  for (int round = 0; round < 3; ++round) {
    sim.np = 0;
    for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = 0;
    for (int n = 0; n < c.atoms; ++n) {
      double s[3] = {uniform() - 0.5, uniform() - 0.5, uniform() - 0.5};
      double r[3];
      if (n % 13 != 0) {
        if (round > 0 && n % 11 == 0) s[n % 3] += n % 2 == 0 ? 1.0 : -2.0;
        cartesian(s, r);
        add_atom(types[random() % types.size()], r[0], r[1], r[2]);
        continue;
      }
      for (int m = 0; m < 3; ++m) {
        const int slices = std::max(1, static_cast<int>(width[m] / (reach * (1.0 + 1e-6))));
        s[m] = -0.5 + static_cast<double>(random() % slices) / slices;
      }
      cartesian(s, r);
      double u[3] = {uniform() - 0.5, uniform() - 0.5, uniform() - 0.5};
      const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      double lower[3];
      for (int m = 0; m < 3; ++m) lower[m] = r[m] - (1.0 - 1e-9) * reach * u[m] / norm;
      add_atom(widest[0], lower[0], lower[1], lower[2]);
      add_atom(widest[1], r[0], r[1], r[2]);
      ++n;
    }
    const auto reference = build(PairSearch::all_pairs);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(build(PairSearch::cells), reference);
    for (int m = 0; m < 3; ++m) EXPECT_GE(lj_cells.cells(m), 3) << "vector " << m;
  }
  for (double& t : sim.tilt) t = 0.0;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, TiltedLjPairSearch,
    ::testing::Values(TiltedCase{"AllThreeTilts", {4.5, 4.2, 4.4}, {-1.4, 2.0, 1.3}, 2500},
                      TiltedCase{"Hexagonal", {4.6, 3.98371685740842, 3.5}, {-2.3, 0.0, 0.0}, 2000},
                      TiltedCase{"ExactlyThreeSlices", {3.5, 3.0001, 3.2}, {1.0, 0.0, 0.0}, 900}),
    [](const ::testing::TestParamInfo<TiltedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace covmd
