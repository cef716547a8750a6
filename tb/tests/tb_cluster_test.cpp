// Eight-atom carbon clusters (natx = 8): forces against central differences of
// the energy, with pairs in the tail shells of both s(r) (2.45-2.6 A) and
// phi(r) (2.57-2.6 A) and bonds across the periodic boundary, and a short
// constant-energy run with the Gear predictor-corrector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrate/gear.h"
#include "tb/tests/tb_support.h"

namespace covmd::tbtest {
namespace {

static_assert(natx == 8, "this test is built with natx = 8");

// A cube of side 1.49 A (face diagonals near 2.1 A, body diagonals near 2.58 A),
// each corner displaced by a fixed amount so that no level is degenerate.
std::vector<Xyz> distorted_cube(const Xyz& centre) {
  const double offsets[8][3] = {{0.031, -0.042, 0.017},  {-0.026, 0.011, 0.038}, {0.044, 0.023, -0.035},
                                {-0.013, -0.037, -0.021}, {0.019, 0.046, 0.009},  {-0.041, -0.008, 0.027},
                                {0.007, -0.029, -0.044}, {-0.034, 0.033, 0.012}};
  std::vector<Xyz> atoms;
  for (int k = 0; k < 8; ++k) {
    Xyz a;
    for (int c = 0; c < 3; ++c) a[c] = centre[c] + ((k >> c) & 1 ? 0.745 : -0.745) + offsets[k][c];
    atoms.push_back(a);
  }
  return atoms;
}

// A buckled zigzag chain: bonds of 1.45 A, second neighbours near 2.5 A.
std::vector<Xyz> zigzag_chain() {
  std::vector<Xyz> atoms;
  for (int k = 0; k < 8; ++k) atoms.push_back({-4.4 + 1.2557 * k, (k % 2) * 0.725, 0.02 * k * k - 0.3});
  return atoms;
}

Xyz folded(Xyz a, const Xyz& box) {
  for (int c = 0; c < 3; ++c) a[c] = fold(a[c], box[c]);
  return a;
}

struct Cluster {
  const char* name;
  std::vector<Xyz> atoms;
  Xyz box;
  int min_scaling_tail_pairs;  // pairs with 2.45 <= r < 2.6
  int min_pair_tail_pairs;     // pairs with 2.57 <= r < 2.6
};

std::vector<Cluster> clusters() {
  const Xyz wide = {20.0, 20.0, 20.0};
  const Xyz small = {6.0, 5.5, 5.2};
  std::vector<Xyz> wrapped;
  // Centred on a corner of the box, so that most bonds cross a boundary.
  for (const Xyz& a : distorted_cube({3.0, -2.75, 2.6})) wrapped.push_back(folded(a, small));
  return {{"distorted cube", distorted_cube({0.2, -0.1, 0.05}), wide, 2, 1},
          {"zigzag chain", zigzag_chain(), wide, 2, 0},
          {"cube across the boundary", wrapped, small, 2, 1}};
}

TEST(TightBindingCluster, ForcesAreTheGradientOfTheEnergy) {
  for (const Cluster& cluster : clusters()) {
    SCOPED_TRACE(cluster.name);
    place_carbon(cluster.atoms, cluster.box);
    EXPECT_GE(pairs_in_shell(2.45, 2.6), cluster.min_scaling_tail_pairs);
    EXPECT_GE(pairs_in_shell(2.57, 2.6), cluster.min_pair_tail_pairs);
    const double error = max_force_error(1e-6);
    const double gap = tb.tb_eigenvalues[2 * natx + 1] - tb.tb_eigenvalues[2 * natx];
    EXPECT_GT(gap, 1e-3);
    EXPECT_LT(error, 2e-7);
    double total[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i <= sim.np; ++i)
      for (int c = 0; c < 3; ++c) total[c] += sim.atom_force[c][i];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(total[c], 0.0, 1e-10);
  }
}

TEST(TightBindingCluster, WrappedClusterHasTheEnergyOfTheWholeOne) {
  const std::vector<Cluster> all = clusters();
  place_carbon(all[0].atoms, all[0].box);
  const double whole = evaluate();
  place_carbon(all[2].atoms, all[2].box);
  EXPECT_NEAR(evaluate(), whole, 1e-10);
  EXPECT_LT(whole, -1.0);  // a bound cluster
}

double kinetic_energy() {
  double sum = 0.0;
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) {
      const double v = sim.deriv1[c][i] / sim.time_step;
      sum += 0.5 * sim.type_mass[sim.atom_type[i]] * v * v;
    }
  return sum * sim.energy_unit;
}

TEST(TightBindingCluster, ConstantEnergyRunConservesTheTotalEnergy) {
  place_carbon(clusters()[0].atoms, clusters()[0].box);
  sim.time_step = 0.2;
  sim.half_dt_squared = sim.time_step * sim.time_step / 2.0;
  sim.skin = 0.3;
  sim.run_mode = 0;
  sim.total_steps = 400;
  // Thermal speeds of a few hundred kelvin, zero total momentum; the distorted
  // cube then relaxes and turns several eV of potential into kinetic energy.
  const double v[8][3] = {{0.005, -0.0025, 0.00375},   {-0.00375, 0.005, -0.0025}, {0.0025, 0.00375, -0.005},
                          {-0.005, -0.00375, 0.0025},  {0.00375, -0.005, -0.00375}, {-0.0025, 0.0025, 0.005},
                          {0.00125, 0.005, 0.00375},   {-0.00125, -0.005, -0.00375}};
  for (int i = 1; i <= 8; ++i)
    for (int c = 0; c < 3; ++c) sim.deriv1[c][i] = v[i - 1][c] * sim.time_step;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.reference_position[c][i] = sim.position[c][i];
  setpc();
  sim.list_rebuild_flag = 1;
  evaluate();
  setr2();

  const double start = sim.potential_energy + kinetic_energy();
  double lowest_kinetic = kinetic_energy(), highest_kinetic = kinetic_energy();
  double worst_drift = 0.0;
  for (sim.step_index = 1; sim.step_index <= sim.total_steps - 1; ++sim.step_index) {
    cpred();
    evaluate();
    ccorr();
    const double kinetic = kinetic_energy();
    lowest_kinetic = std::fmin(lowest_kinetic, kinetic);
    highest_kinetic = std::fmax(highest_kinetic, kinetic);
    worst_drift = std::fmax(worst_drift, std::fabs(sim.potential_energy + kinetic - start));
  }
  // The kinetic energy swings by far more than the total energy moves.
  EXPECT_GT(highest_kinetic - lowest_kinetic, 1.0);
  EXPECT_LT(worst_drift, 1e-3);
  RecordProperty("worst_total_energy_drift_eV", std::to_string(worst_drift));
  RecordProperty("kinetic_swing_eV", std::to_string(highest_kinetic - lowest_kinetic));
}

}  // namespace
}  // namespace covmd::tbtest
