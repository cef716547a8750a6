// The Lennard-Jones term together with the rest of the run: added on top of
// the bond-order model by `model`, and setting the box size that check_box
// demands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "core/fatal.h"
#include "core/run_files.h"
#include "core/tests/temp_dir.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "lj/lj.h"
#include "lj_fixture.h"

namespace covmd {
namespace {

using namespace lj_test;

// Spline files whose data change nothing, in a fresh directory.
struct NeutralSplines {
  NeutralSplines() { covmd::testing::write_neutral_splines(dir); }
  covmd::testing::TempDir dir;
};

struct TypeValues {
  double eps_kelvin;
  double sigma;
};

// LJ energy of one pair written out from the type values: the constant
// -V(2.5 sigma) below the bond-order cut-off, then the cubic that starts there
// with zero value and slope and meets the curve at 0.95 sigma, then the curve.
double expected_pair_energy(TypeValues a, TypeValues b, double start, double r) {
  const double eps4 = 4.0 * std::sqrt(a.eps_kelvin * b.eps_kelvin) / 11605.0;
  const double sigma = (a.sigma + b.sigma) / 2.0;
  const double shift = lj_raw(eps4, sigma, 2.5 * sigma);
  const double join = 0.95 * sigma;
  if (r > 2.5 * sigma) return 0.0;
  if (r < start) return -shift;
  if (r < join) {
    const double d = join - start;
    const double v = lj_raw(eps4, sigma, join);
    const double s = lj_slope(eps4, sigma, join);
    const double cubic = (s * d - 2.0 * v) / (d * d * d);
    const double quadratic = (3.0 * v - s * d) / (d * d);
    const double t = r - start;
    return quadratic * t * t + cubic * t * t * t - shift;
  }
  return lj_raw(eps4, sigma, r) - shift;
}

std::vector<double> forces() {
  std::vector<double> f;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) f.push_back(sim.atom_force[c][i]);
  return f;
}

// Two methane molecules 4 A apart, with LJ values on carbon and hydrogen:
// intramolecular C-H pairs (1.09 A) lie below the C-H cut-off, H-H pairs
// (1.78 A) on the start-up cubic, intermolecular pairs on the curve.
TEST(LjWithBondOrder, ModelAddsBothTerms) {
  fresh_state(0.3);
  sim.potential_kind = 1;
  const TypeValues values[3] = {{0.0, 0.0}, {40.0, 3.4}, {15.0, 2.6}};
  type_line(6, values[1].eps_kelvin, values[1].sigma);
  type_line(1, values[2].eps_kelvin, values[2].sigma);
  sim.box[0] = sim.box[1] = sim.box[2] = 30.0;
  NeutralSplines splines;
  open_spline_files(splines.dir.path().string() + "/");
  param();
  mtable();
  ljparam();

  const double a = 1.09 / std::sqrt(3.0);
  const double hydrogens[4][3] = {{a, a, a}, {a, -a, -a}, {-a, a, -a}, {-a, -a, a}};
  const double centres[2][3] = {{-2.0, 0.1, 0.0}, {2.0, -0.2, 0.3}};
  for (const auto& c : centres) {
    add_atom(1, c[0], c[1], c[2]);
    for (const auto& h : hydrogens) add_atom(2, c[0] + h[0], c[1] + h[1], c[2] + h[2]);
  }

  double expected_lj = 0.0;
  int spline_pairs = 0;
  for (int i = 1; i < sim.np; ++i) {
    for (int j = i + 1; j <= sim.np; ++j) {
      const int ti = sim.atom_type[i];
      const int tj = sim.atom_type[j];
      double rsq = 0.0;
      for (int c = 0; c < 3; ++c) rsq += std::pow(sim.position[c][i] - sim.position[c][j], 2);
      const double r = std::sqrt(rsq);
      const double start = bo.cut_outer[ti][tj];
      ASSERT_GT(start, 1.0);
      if (r >= start && r < 0.95 * (values[ti].sigma + values[tj].sigma) / 2.0) ++spline_pairs;
      expected_lj += expected_pair_energy(values[ti], values[tj], start, r);
    }
  }
  ASSERT_GE(spline_pairs, 12);  // the six H-H pairs of each molecule

  sim.lj_enabled = 0;
  sim.list_rebuild_flag = 1;
  model();
  const double bond_order_energy = sim.potential_energy;
  const std::vector<double> bond_order_forces = forces();
  ASSERT_LT(bond_order_energy, -30.0);  // eight C-H bonds

  sim.lj_enabled = 1;
  sim.list_rebuild_flag = 1;
  model();
  const double total = sim.potential_energy;
  const std::vector<double> total_forces = forces();

  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
  sim.potential_energy = 0.0;
  ljguts();
  const std::vector<double> lj_forces = forces();

  EXPECT_NEAR(sim.lj_energy, expected_lj, 1e-6);
  EXPECT_NE(sim.lj_energy, 0.0);
  EXPECT_NEAR(total, bond_order_energy + sim.lj_energy, 1e-12);
  double largest_lj_force = 0.0;
  for (std::size_t k = 0; k < total_forces.size(); ++k) {
    EXPECT_NEAR(total_forces[k], bond_order_forces[k] + lj_forces[k], 1e-12) << k;
    largest_lj_force = std::fmax(largest_lj_force, std::fabs(lj_forces[k]));
  }
  EXPECT_GT(largest_lj_force, 1e-3);
}

// The LJ list radius 2.5 sigma + skin = 9 A sets the smallest box: 18 A.
TEST(LjBoxCheck, BoxMustHoldTwiceTheListRadius) {
  struct Case {
    const char* name;
    double box[3];
    bool stops;
  };
  const Case cases[] = {
      {"exactly twice the radius", {18.0, 18.0, 18.0}, false},
      {"short in x", {17.99, 18.0, 18.0}, true},
      {"short in y", {18.0, 17.99, 18.0}, true},
      {"short in z", {30.0, 30.0, 17.99}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state(0.5);
    const int ar = type_line(18, 120.0, 3.4);
    ljparam();
    add_atom(ar, 0.0, 0.0, 0.0);
    for (int k = 0; k < 3; ++k) sim.box[k] = c.box[k];
    if (!c.stops) {
      EXPECT_NO_THROW(check_box());
      continue;
    }
    try {
      check_box();
      ADD_FAILURE() << "no stop";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.lines.at(0), " *** CHECK_BOX: Periodic box size is too small");
    }
  }
}

}  // namespace
}  // namespace covmd
