// covmd_bench_tb64: the tight-binding model on a 64-atom diamond cell, built
// with natx = 64 (the program itself keeps natx = 1). Prints the cost per
// atom-step of one energy-and-force evaluation and of a full step.
#include <cmath>
#include <cstdio>
#include <random>

#include "bench/bench_support.h"
#include "core/common_n.h"
#include "tb/common_tb.h"
#include "tb/tight_bind.h"

namespace covmd::bench {
namespace {

static_assert(natx == 64, "this benchmark is built with natx = 64");

// 2 x 2 x 2 conventional cells of diamond with velocities near 300 K (the
// tools that draw exact temperatures link the natx = 1 model).
tools::Configuration diamond_cell() {
  const double a = 3.567;
  const double basis[8][3] = {{0, 0, 0},          {0, 0.5, 0.5},      {0.5, 0, 0.5},
                              {0.5, 0.5, 0},      {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75},
                              {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  tools::Configuration c;
  c.box = {2 * a, 2 * a, 2 * a};
  std::mt19937_64 random(5);
  std::normal_distribution<double> gauss(0.0, std::sqrt(300.0 / 11605.0 / 103.64344620336463 / 12.0));
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z)
        for (const auto& b : basis) {
          tools::Atom atom;
          atom.z = 6;
          const int cell[3] = {x, y, z};
          for (int m = 0; m < 3; ++m) {
            atom.r[m] = (cell[m] + b[m]) * a - a + 0.01;
            atom.v[m] = gauss(random);
          }
          c.atoms.push_back(atom);
        }
  return c;
}

// What the force dispatcher does for the tight-binding model.
void force() {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
  sim.potential_energy = 0.0;
  tight_bind();
}

void step() {
  cpred();
  force();
  thermos();
  ccorr();
}

}  // namespace
}  // namespace covmd::bench

int main() {
  using namespace covmd::bench;
  load_state(diamond_cell(), RunSettings{2, 0.5, 0.3, 300.0, {0, 0}});
  start_integrator();
  double evaluation = 0.0;
  double md_step = 0.0;
  {
    Silence quiet;
    force();
    covmd::setr2();
    evaluation = seconds_per_call(force);
    md_step = seconds_per_call(step);
  }
  const double atoms = covmd::sim.np;
  std::printf("tight binding 64, 1 thread: force %.1f us/atom-step, MD step %.1f us/atom-step\n", 1e6 * evaluation / atoms,
              1e6 * md_step / atoms);
  return 0;
}
