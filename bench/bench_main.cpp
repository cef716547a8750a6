// Timing harness: one line per figure, each the mean wall-clock time of one
// call over enough repetitions to fill a fraction of a second.
//
// Systems are set up directly in the state, without input files.
//   free flight: germanium atoms on a cubic grid with the tight-binding model
//   selected, so that no energy model acts; `model` then costs only the
//   clearing of the forces and a step only the integrator and the skin test.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "driver/common_n.h"
#include "driver/model.h"
#include "integrate/gear.h"
#include "integrate/thermostats.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean seconds per call of `work`, repeated for at least `budget` seconds.
template <class Work>
double seconds_per_call(Work work, double budget = 0.3) {
  long calls = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0.0;
  do {
    for (int k = 0; k < 16; ++k) work();
    calls += 16;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < budget);
  return elapsed / calls;
}

void free_flight(int per_side) {
  using covmd::sim;
  covmd::clear_state();
  covmd::setin();
  const double spacing = 3.0;
  sim.potential_kind = 2;
  sim.run_mode = 0;
  sim.type_count = 4;
  sim.time_step = 0.5;
  sim.half_dt_squared = 0.125;
  sim.skin = 0.5;
  for (double& b : sim.box) b = per_side * spacing;
  int n = 0;
  for (int a = 0; a < per_side; ++a)
    for (int b = 0; b < per_side; ++b)
      for (int c = 0; c < per_side; ++c) {
        ++n;
        sim.atom_type[n] = 4;
        sim.atom_class[n] = 0;
        sim.moving_atoms[n] = n;
        const double r[3] = {a * spacing, b * spacing, c * spacing};
        for (int d = 0; d < 3; ++d) {
          sim.position[d][n] = r[d] - sim.box[d] / 2.0;
          sim.reference_position[d][n] = sim.position[d][n];
          sim.deriv1[d][n] = 0.5 * 0.01 * std::sin(3.0 * n + d);
        }
      }
  sim.np = n;
  sim.moving_count = n;
  sim.type_population[4] = n;
  covmd::setpc();
  covmd::setgle();
  sim.list_rebuild_flag = 1;
}

void step() {
  covmd::cpred();
  covmd::model();
  covmd::thermos();
  covmd::ccorr();
}

}  // namespace

int main() {
  const int per_side = 16;
  free_flight(per_side);
  const int atoms = covmd::sim.np;
  std::printf("model, free flight of %d atoms: %.3f us per call\n", atoms, 1e6 * seconds_per_call(covmd::model));
  free_flight(per_side);
  std::printf("step (cpred, model, thermos, ccorr), free flight of %d atoms: %.3f us per step\n", atoms,
              1e6 * seconds_per_call(step));
  return 0;
}
