// Gear predictor-corrector of the moving atoms.
//
// Each atom carries four values per component, all in Angstrom: r, d1 = dt v,
// d2 = dt^2/2 a and d3 = dt^3/6 r'''. The predictor is the Taylor step of these
// values; the corrector pulls them towards the second derivative that the
// forces give. Positions are kept in [-box/2, box/2] by folding after each half
// step (in a tilted cell, fractional coordinates in [-1/2, 1/2], the three
// components of an atom folded together after its update). Every atom's update is its own (no sum runs over atoms), so large
// systems update their atoms on several threads, each thread all three
// components of its atoms in one parallel region.
#include "integrate/gear.h"

#include <cmath>

#include "core/common_n.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "core/team.h"

namespace covmd {

namespace {

// fold(x, box[c]); away from the faces, where fold returns x itself, without
// its division (the minimum image of a separation follows the same rule).
inline double folded(double x, const MinimumImage& image, int c) {
  return minimum_image(x, image.box[c], image.inner[c]);
}

// Minimisation and static runs leave positions, derivatives and time alone.
bool integrating() { return sim.run_mode != run_mode::minimisation && sim.run_mode != run_mode::static_forces; }

}  // namespace

void setpc() {
  sim.gear_c0 = 1.0 / 6.0;
  sim.gear_c1 = 5.0 / 6.0;
  sim.gear_c3 = 1.0 / 3.0;
}

// The predictor of atom i; the position unfolded.
inline void predict(int i, int c) {
  const double r_old = sim.position[c][i];
  const double d1_old = sim.deriv1[c][i];
  const double d2_old = sim.deriv2[c][i];
  const double d3_old = sim.deriv3[c][i];
  sim.position[c][i] = r_old + d1_old + d2_old + d3_old;
  sim.deriv1[c][i] = d1_old + 2.0 * d2_old + 3.0 * d3_old;
  sim.deriv2[c][i] = d2_old + 3.0 * d3_old;
}

inline void fold_tilted(int i, const TiltedImage& cell) {
  cell.fold(sim.position[0][i], sim.position[1][i], sim.position[2][i]);
}

void pred() {
  const MinimumImage image;
  const int count = sim.moving_count;
  if (image.tilted) {
#pragma omp parallel for schedule(static) num_threads(team_threads(sim.np)) if (count >= parallel_atoms)
    for (int k = 1; k <= count; ++k) {
      const int i = sim.moving_atoms[k];
      for (int c = 0; c < 3; ++c) predict(i, c);
      fold_tilted(i, image.cell);
    }
    return;
  }
#pragma omp parallel for schedule(static) num_threads(team_threads(sim.np)) if (count >= parallel_atoms)
  for (int k = 1; k <= count; ++k) {
    const int i = sim.moving_atoms[k];
    for (int c = 0; c < 3; ++c) {
      predict(i, c);
      sim.position[c][i] = folded(sim.position[c][i], image, c);
    }
  }
}

void cpred() {
  if (!integrating()) return;
  if (sim.moving_count != 0) pred();
  sim.time += sim.time_step;
  sim.run_time += sim.time_step;
}

// Sets list_rebuild_flag: 1, with the reference positions refreshed, once some
// atom (fixed ones included) has moved more than skin/2 by minimum image since
// the last rebuild; otherwise 2.
void skin_check() {
  const MinimumImage image;
  const double half_skin = sim.skin * 0.5;
  const double threshold = half_skin * half_skin;
  const int np = sim.np;
  bool moved = false;
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) reduction(|| : moved) if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i) {
    double s = 0.0;
    if (image.tilted) {
      double d[3];
      for (int c = 0; c < 3; ++c) d[c] = sim.position[c][i] - sim.reference_position[c][i];
      image.cell.image(d[0], d[1], d[2]);
      for (int c = 0; c < 3; ++c) s += d[c] * d[c];
    } else {
      for (int c = 0; c < 3; ++c) {
        const double dx = folded(sim.position[c][i] - sim.reference_position[c][i], image, c);
        s += dx * dx;
      }
    }
    moved = moved || s > threshold;
  }
  // An atom of any rank that has moved rebuilds the lists of all.
  moved = ranks::any(moved);
  if (moved) {
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) if (np >= parallel_atoms)
    for (int i = 1; i <= np; ++i)
      for (int c = 0; c < 3; ++c) sim.reference_position[c][i] = sim.position[c][i];
  }
  sim.list_rebuild_flag = moved ? 1 : 2;
}

void corr() {
  const double b = sim.half_dt_squared / sim.energy_unit;
  const MinimumImage image;
  const int count = sim.moving_count;
#pragma omp parallel for schedule(static) num_threads(team_threads(sim.np)) if (count >= parallel_atoms)
  for (int k = 1; k <= count; ++k) {
    const int i = sim.moving_atoms[k];
    const double m = sim.type_mass[sim.atom_type[i]];
    for (int c = 0; c < 3; ++c) {
      // predicted second derivative minus the one the force gives
      const double delta = sim.deriv2[c][i] - b * sim.atom_force[c][i] / m;
      const double r = sim.position[c][i] - sim.gear_c0 * delta;
      sim.position[c][i] = image.tilted ? r : folded(r, image, c);
      sim.deriv1[c][i] = sim.deriv1[c][i] - sim.gear_c1 * delta;
      sim.deriv2[c][i] = sim.deriv2[c][i] - delta;
      sim.deriv3[c][i] = sim.deriv3[c][i] - sim.gear_c3 * delta;
    }
    if (image.tilted) fold_tilted(i, image.cell);
  }
  skin_check();
}

void ccorr() {
  if (!integrating() || system_moving_count() == 0) return;
  corr();
}

void setr2() {
  if (system_moving_count() == 0) return;
  bool given = false;
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= sim.moving_count; ++k) given = given || sim.deriv2[c][sim.moving_atoms[k]] != 0.0;
  if (ranks::any(given)) return;
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k <= sim.moving_count; ++k) {
      const int i = sim.moving_atoms[k];
      const double m = sim.type_mass[sim.atom_type[i]];
      sim.deriv2[c][i] = sim.half_dt_squared / (sim.energy_unit * m) * sim.atom_force[c][i];
    }
  }
}

}  // namespace covmd
