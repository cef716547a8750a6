// Set-up of the Lennard-Jones term: per-pair parameters in the eatd group of
// the shared state and the lookup tables of xlook.
//
// On entry the diagonals of lj_epsilon (K) and lj_sigma (A) hold the values of
// the type lines. On return, for every pair (i, j) of type indices in use:
// lj_epsilon = 4 eps in eV, lj_sigma = sigma^2, cut-offs at 2.5 sigma, and a
// table row that is the 12-6 energy shifted to zero at the cut-off. Pairs
// inside the C/H group {1,2} or the Si/Ge group {3,4} start at the bond-order
// outer cut-off with a cubic that rises from zero with zero slope and meets the
// 12-6 curve in value and slope at 0.95 sigma.
#include <cmath>

#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"

namespace covmd {

LjTables xlook;
LjPairRows lj_rows;

namespace {

bool in_bonded_group(int i, int j) {
  return (i <= 2 && j <= 2) || (i >= 3 && i <= 4 && j >= 3 && j <= 4);
}

// Fills row (i, j) of both tables; stops when 2.5 sigma - start needs more than
// lj_table_size - 1 grid points.
void fill_row(int i, int j) {
  const double eps4 = sim.lj_epsilon[i][j];
  const double sigma_sq = sim.lj_sigma[i][j];
  const double cutoff_sq = sim.lj_cutoff_sq[i][j];
  const double join_sq = sim.lj_join_sq[i][j];
  const double start = sim.lj_start[i][j];
  const double c2 = sim.lj_spline_c2[i][j];
  const double c3 = sim.lj_spline_c3[i][j];

  double shift = 0.0;
  if (cutoff_sq > 0.0) {
    const double s2 = sigma_sq / cutoff_sq;
    const double x3 = s2 * s2 * s2;
    shift = eps4 * x3 * (x3 - 1.0);
  }

  // The grid count is tested before it becomes an int: a sigma large enough
  // to give more grid points than an int holds must stop here as well.
  const double steps = std::trunc((std::sqrt(cutoff_sq) - start) / 0.001);
  if (steps + 1 > lj_table_size) {
    FreeLine line;
    line.text("kmax,i,j: ");
    if (steps < 0x1p63)
      line.integer(static_cast<long long>(steps));
    else
      line.real(steps);
    line.integer(i).integer(j);
    throw FatalError(line.lines());
  }
  const int kmax = static_cast<int>(steps);

  double* energy = xlook.lj_table_energy[i][j];
  double* force = xlook.lj_table_force[i][j];
  const int first_zero = kmax > 0 ? kmax + 1 : 1;
  energy[0] = 0.0;
  force[0] = 0.0;
  // Up to and including the spare entry lj_table_size + 1.
  for (int k = first_zero; k <= lj_table_size + 1; ++k) {
    energy[k] = 0.0;
    force[k] = 0.0;
  }

  for (int k = 1; k <= kmax; ++k) {
    double r = (k - 1) * 0.001 + start;
    // Unbonded pairs have no start distance; their first point moves off r = 0.
    if ((i > 2 || j > 2) && r == 0.0) r = 0.001;
    const double r2 = r * r;
    if (r2 >= cutoff_sq) {
      energy[k] = 0.0;
      force[k] = 0.0;
    } else if (r2 >= join_sq) {
      const double s2 = sigma_sq / r2;
      const double x3 = s2 * s2 * s2;
      energy[k] = eps4 * x3 * (x3 - 1.0) - shift;
      force[k] = (eps4 / r2) * x3 * (12.0 * x3 - 6.0);
    } else {
      const double t = r - start;
      energy[k] = t * t * (t * c3 + c2) - shift;
      // A C/H pair without a bond-order cut-off (tight binding) starts at r = 0,
      // where t / r is 0/0; the spline's force vanishes there.
      force[k] = r == 0.0 ? 0.0 : -(3.0 * t * c3 + 2.0 * c2) * t / r;
    }
  }
}

}  // namespace

void ljparam() {
  const int n = sim.type_count;

  // Units: 4 eps in eV, with the fixed 11605 K per eV of the parameter set.
  for (int t = 1; t <= n; ++t) sim.lj_epsilon[t][t] = 4.0 * sim.lj_epsilon[t][t] / 11605.0;

  // Mixing: geometric mean of 4 eps, arithmetic mean of sigma. The diagonal
  // maps onto itself, so the in-place update is order independent.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      sim.lj_epsilon[i][j] = std::sqrt(sim.lj_epsilon[i][i] * sim.lj_epsilon[j][j]);
      sim.lj_sigma[i][j] = (sim.lj_sigma[i][i] + sim.lj_sigma[j][j]) / 2.0;
      sim.lj_start[i][j] = 0.0;
      sim.lj_join[i][j] = 0.0;
      sim.lj_spline_c2[i][j] = 0.0;
      sim.lj_spline_c3[i][j] = 0.0;
    }
  }

  // Bonded groups leave covalent distances to the bond-order model.
  for (int i = 1; i <= n && i <= 4; ++i) {
    for (int j = 1; j <= n && j <= 4; ++j) {
      if (!in_bonded_group(i, j) || sim.lj_epsilon[i][j] == 0.0) continue;
      sim.lj_start[i][j] = bo.cut_outer[i][j];
      sim.lj_join[i][j] = 0.95 * sim.lj_sigma[i][j];
    }
  }

  // Cut-offs; lj_sigma becomes sigma^2 here.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (sim.lj_epsilon[i][j] != 0.0) {
        const double cutoff = 2.5 * sim.lj_sigma[i][j];
        const double list_radius = cutoff + sim.skin;
        sim.lj_cutoff_sq[i][j] = cutoff * cutoff;
        sim.lj_list_radius_sq[i][j] = list_radius * list_radius;
        sim.lj_sigma[i][j] = sim.lj_sigma[i][j] * sim.lj_sigma[i][j];
        sim.lj_start_sq[i][j] = sim.lj_start[i][j] * sim.lj_start[i][j];
        sim.lj_join_sq[i][j] = sim.lj_join[i][j] * sim.lj_join[i][j];
      } else {
        sim.lj_cutoff_sq[i][j] = 0.0;
        sim.lj_list_radius_sq[i][j] = 0.0;
        sim.lj_start_sq[i][j] = 0.0;
        sim.lj_join_sq[i][j] = 0.0;
      }
    }
  }

  // Start-up spline t^2 (c3 t + c2), t = r - cut_outer, fixed by the value V_s
  // and slope F_s of the 12-6 curve at r_s = 0.95 sigma.
  for (int i = 1; i <= n && i <= 4; ++i) {
    for (int j = 1; j <= n && j <= 4; ++j) {
      if (!in_bonded_group(i, j) || sim.lj_epsilon[i][j] == 0.0) continue;
      const double eps4 = sim.lj_epsilon[i][j];
      const double rs = sim.lj_join[i][j];
      const double d = rs - bo.cut_outer[i][j];
      const double s2 = sim.lj_sigma[i][j] / sim.lj_join_sq[i][j];
      const double x3 = s2 * s2 * s2;
      const double vs = eps4 * x3 * (x3 - 1.0);
      const double fs = -(eps4 / rs) * x3 * (12.0 * x3 - 6.0);
      sim.lj_spline_c2[i][j] = (3.0 * vs / d - fs) / d;
      sim.lj_spline_c3[i][j] = (vs / (d * d) - sim.lj_spline_c2[i][j]) / d;
    }
  }

  xlook.lj_table_step = 0.001;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      fill_row(i, j);
      for (int k = 0; k <= lj_table_size + 1; ++k)
        lj_rows.point[i][j][k] = {xlook.lj_table_energy[i][j][k], xlook.lj_table_force[i][j][k]};
    }
}

}  // namespace covmd
