/*
 * Forms the pressure tensor from the shared simulation state: the kinetic sums of the moving atoms
 * are combined over the ranks, added to the caller's virial and divided by the current cell's
 * volume.
 */
#include "integrate/pressure.h"

#include "core/common_n.h"
#include "parallel/checked_sum.h"
#include "parallel/rank_sum.h"

namespace covmd {

Cell current_cell() {
  Cell c{};
  for (int a = 0; a < 3; ++a) c.h[a][a] = sim.box[a];
  c.h[0][1] = sim.tilt[0];
  c.h[0][2] = sim.tilt[1];
  c.h[1][2] = sim.tilt[2];
  return c;
}

// The diagonal product is the whole determinant as h is upper triangular; tilts leave the volume
// unchanged.
double volume(const Cell& c) { return c.h[0][0] * c.h[1][1] * c.h[2][2]; }

// Summed atom by atom in fixed point on one thread: a few multiplications
// per atom, far below the cost of a force evaluation.
void kinetic_tensor(double (&k)[3][3]) {
  // deriv1 holds dt v, so m d1 d1 carries a factor dt^2, divided out here: at dt = 0.5 by
  // multiplying by 4.
  const double scale = sim.energy_unit / (sim.time_step * sim.time_step);
  MotionSum sum[3][3];
  for (int n = 1; n <= sim.moving_count; ++n) {
    const int i = sim.moving_atoms[n];
    const double m = sim.type_mass[sim.atom_type[i]];
    const double d1[3] = {sim.deriv1[0][i], sim.deriv1[1][i], sim.deriv1[2][i]};
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b) sum[a][b].add(m * d1[a] * d1[b]);
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) {
      // The ranks are combined before value() and the scaling; the lower triangle is then a copy,
      // so k is exactly symmetric.
      sum_over_ranks(sum[a][b]);
      k[a][b] = k[b][a] = sum[a][b].value() * scale;
    }
}

// Takes w as passed, with no sum over ranks here.
void pressure_tensor(const double (&w)[3][3], double (&p)[3][3]) {
  double k[3][3];
  kinetic_tensor(k);
  const double v = volume(current_cell());
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) p[a][b] = (k[a][b] + 0.5 * (w[a][b] + w[b][a])) / v;
}

}  // namespace covmd
