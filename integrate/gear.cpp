// Gear predictor-corrector of the moving atoms.
//
// Each atom carries four values per component, all in Angstrom: r, d1 = dt v,
// d2 = dt^2/2 a and d3 = dt^3/6 r'''. The predictor is the Taylor step of these
// values; the corrector pulls them towards the second derivative that the
// forces give. Loops run over the component outside and the moving atoms inside,
// in list order, so that sums and foldings happen in one fixed order. Positions
// are kept in [-box/2, box/2] by folding after each half step. Every atom's
// update is its own, so large systems update their atoms on several threads.
#include "integrate/gear.h"

#include <cmath>

#include "core/common_n.h"

namespace covmd {

namespace {

// Below this many atoms the per-atom loops stay on one thread.
constexpr int parallel_atoms = 1024;

}  // namespace

void setpc() {
  sim.gear_c0 = 1.0 / 6.0;
  sim.gear_c1 = 5.0 / 6.0;
  sim.gear_c3 = 1.0 / 3.0;
}

void pred() {
  for (int c = 0; c < 3; ++c) {
    const double length = sim.box[c];
    double* r = sim.position[c];
    double* d1 = sim.deriv1[c];
    double* d2 = sim.deriv2[c];
    const double* d3 = sim.deriv3[c];
    const int count = sim.moving_count;
#pragma omp parallel for schedule(static) if (count >= parallel_atoms)
    for (int k = 1; k <= count; ++k) {
      const int i = sim.moving_atoms[k];
      const double r_old = r[i];
      const double d1_old = d1[i];
      const double d2_old = d2[i];
      const double d3_old = d3[i];
      r[i] = fold(r_old + d1_old + d2_old + d3_old, length);
      d1[i] = d1_old + 2.0 * d2_old + 3.0 * d3_old;
      d2[i] = d2_old + 3.0 * d3_old;
    }
  }
}

void cpred() {
  if (sim.run_mode == 6 || sim.run_mode == 8) return;
  if (sim.moving_count != 0) pred();
  sim.time += sim.time_step;
  sim.run_time += sim.time_step;
}

// Sets list_rebuild_flag: 1, with the reference positions refreshed, once some
// atom (fixed ones included) has moved more than skin/2 by minimum image since
// the last rebuild; otherwise 2.
void skin_check() {
  const double half_skin = sim.skin * 0.5;
  const double threshold = half_skin * half_skin;
  const int np = sim.np;
  bool moved = false;
#pragma omp parallel for schedule(static) reduction(|| : moved) if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double dx = fold(sim.position[c][i] - sim.reference_position[c][i], sim.box[c]);
      s += dx * dx;
    }
    moved = moved || s > threshold;
  }
  sim.list_rebuild_flag = moved ? 1 : 2;
  if (!moved) return;
  for (int c = 0; c < 3; ++c)
    for (int j = 1; j <= np; ++j) sim.reference_position[c][j] = sim.position[c][j];
}

void corr() {
  const double b = sim.half_dt_squared / sim.energy_unit;
  for (int c = 0; c < 3; ++c) {
    const double length = sim.box[c];
    double* r = sim.position[c];
    double* d1 = sim.deriv1[c];
    double* d2 = sim.deriv2[c];
    double* d3 = sim.deriv3[c];
    const double* force = sim.atom_force[c];
    const int count = sim.moving_count;
#pragma omp parallel for schedule(static) if (count >= parallel_atoms)
    for (int k = 1; k <= count; ++k) {
      const int i = sim.moving_atoms[k];
      const double m = sim.type_mass[sim.atom_type[i]];
      // predicted second derivative minus the one the force gives
      const double delta = d2[i] - b * force[i] / m;
      r[i] = fold(r[i] - sim.gear_c0 * delta, length);
      d1[i] = d1[i] - sim.gear_c1 * delta;
      d2[i] = d2[i] - delta;
      d3[i] = d3[i] - sim.gear_c3 * delta;
    }
  }
  skin_check();
}

void ccorr() {
  if (sim.run_mode == 6 || sim.run_mode == 8 || sim.moving_count == 0) return;
  corr();
}

void setr2() {
  if (sim.moving_count == 0) return;
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= sim.moving_count; ++k)
      if (sim.deriv2[c][sim.moving_atoms[k]] != 0.0) return;
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k <= sim.moving_count; ++k) {
      const int i = sim.moving_atoms[k];
      const double m = sim.type_mass[sim.atom_type[i]];
      sim.deriv2[c][i] = sim.half_dt_squared / (sim.energy_unit * m) * sim.atom_force[c][i];
    }
  }
}

}  // namespace covmd
