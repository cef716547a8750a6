// Lennard-Jones energies and forces from the tables of ljparam.
//
// The pair list (eatint) holds every pair i < j whose minimum-image separation
// lies within the list radius (2.5 sigma + skin); it stays valid until some atom
// has moved by half the skin, which the corrector signals through
// list_rebuild_flag = 1. Bonded pairs are not excluded: a pair closer than the
// start distance of its row adds the row's first entry (the value the table
// starts with) and no force, so the energy is continuous at the start distance.
// The list is built from the candidates of a cell grid (core/cell_search.h)
// in exactly the order of the all-pairs loop, which remains for boxes of
// fewer than three cells per axis.
#include <cmath>

#include "core/cell_search.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/periodic.h"
#include "core/tally.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"

namespace covmd {

LjPairList eatint;

namespace {

[[noreturn]] void list_overflow(int count) {
  FreeLine message;
  message.text("LJ neighbor array= ").integer(count).newline().text("increase nmabig and recompile");
  message.newline().text("(CMake option COVMD_NMABIG)");
  throw FatalError(message.lines());
}

inline void append_pair(int& count, int i, int j) {
  ++count;
  if (count > nmabig) list_overflow(count);
  eatint.lj_pair_i[count] = i;
  eatint.lj_pair_j[count] = j;
}

// The reference build: all pairs i < j.
void build_pair_list_all_pairs() {
  const MinimumImage test;
  const int np = sim.np;
  int count = 0;
  for (int i = 1; i < np; ++i) {
    const double* radius_row = sim.lj_list_radius_sq[sim.atom_type[i]];
    for (int j = i + 1; j <= np; ++j) {
      const double radius_sq = radius_row[sim.atom_type[j]];
      if (radius_sq == 0.0) continue;
      if (test.within(i, j, radius_sq)) append_pair(count, i, j);
    }
  }
  eatint.lj_pair_count = count;
}

// For every i the candidates j > i of the cell grid, accepted by the same
// test and sorted before they are appended: the list of the all-pairs scan.
// False when the box is too small for the grid.
bool build_pair_list_cells() {
  bool present[NTYPES + 1] = {};
  for (int i = 1; i <= sim.np; ++i) present[sim.atom_type[i]] = true;
  bool take[NTYPES + 1] = {};
  double reach_sq = 0.0;
  for (int a = 1; a <= NTYPES; ++a) {
    if (!present[a]) continue;
    for (int b = 1; b <= NTYPES; ++b) {
      if (!present[b] || sim.lj_list_radius_sq[a][b] == 0.0) continue;
      take[a] = true;
      if (sim.lj_list_radius_sq[a][b] > reach_sq) reach_sq = sim.lj_list_radius_sq[a][b];
    }
  }
  if (!lj_cells.bin(std::sqrt(reach_sq), take)) return false;

  static int candidates[npmax];
  static int accepted[npmax];
  const MinimumImage test;
  const int np = sim.np;
  int count = 0;
  for (int i = 1; i < np; ++i) {
    const int ti = sim.atom_type[i];
    if (!take[ti]) continue;
    const double* radius_row = sim.lj_list_radius_sq[ti];
    const int found = lj_cells.gather(i, candidates, i);
    int n = 0;
    for (int c = 0; c < found; ++c) {
      const int j = candidates[c];
      const double radius_sq = radius_row[sim.atom_type[j]];
      accepted[n] = j;
      n += (radius_sq != 0.0) & (test.squared(i, j) <= radius_sq);
    }
    sort_atoms(accepted, n);
    for (int c = 0; c < n; ++c) append_pair(count, i, accepted[c]);
  }
  eatint.lj_pair_count = count;
  return true;
}

void build_pair_list() {
  if (pair_search == PairSearch::cells && build_pair_list_cells()) return;
  build_pair_list_all_pairs();
}

// Energy and forces of the listed pairs; with `tallied`, also the virial and
// the per-atom energies a client asked for.
template <bool tallied>
void pair_terms() {
  const double lx = sim.box[0];
  const double ly = sim.box[1];
  const double lz = sim.box[2];
  const double inner_x = shortcut_bound(lx);
  const double inner_y = shortcut_bound(ly);
  const double inner_z = shortcut_bound(lz);
  const double step = xlook.lj_table_step;
  double* fx = sim.atom_force[0];
  double* fy = sim.atom_force[1];
  double* fz = sim.atom_force[2];
  const double* x = sim.position[0];
  const double* y = sim.position[1];
  const double* z = sim.position[2];

  double lj_energy = 0.0;
  const int count = eatint.lj_pair_count;
  for (int n = 1; n <= count; ++n) {
    const int i = eatint.lj_pair_i[n];
    const int j = eatint.lj_pair_j[n];
    const int ti = sim.atom_type[i];
    const int tj = sim.atom_type[j];
    const double cutoff_sq = sim.lj_cutoff_sq[ti][tj];

    const double dx = minimum_image(x[i] - x[j], lx, inner_x);
    double rsq = dx * dx;
    if (rsq > cutoff_sq) continue;
    const double dy = minimum_image(y[i] - y[j], ly, inner_y);
    rsq += dy * dy;
    if (rsq > cutoff_sq) continue;
    const double dz = minimum_image(z[i] - z[j], lz, inner_z);
    rsq += dz * dz;
    if (rsq > cutoff_sq) continue;

    const double* table_e = xlook.lj_table_energy[ti][tj];
    if (rsq < sim.lj_start_sq[ti][tj]) {
      lj_energy += table_e[1];
      if constexpr (tallied)
        if (tally.pair_energies_on) add_pair_energy(i, j, table_e[1]);
      continue;
    }
    const double* table_f = xlook.lj_table_force[ti][tj];
    const double r = std::sqrt(rsq);
    const double grid = (r - sim.lj_start[ti][tj]) / step;
    const int k = static_cast<int>(grid) + 1;
    const double frac = grid - (k - 1);
    const double v = table_e[k] + frac * (table_e[k + 1] - table_e[k]);
    const double g = table_f[k] + frac * (table_f[k + 1] - table_f[k]);

    lj_energy += v;
    fx[i] += g * dx;
    fx[j] -= g * dx;
    fy[i] += g * dy;
    fy[j] -= g * dy;
    fz[i] += g * dz;
    fz[j] -= g * dz;
    if constexpr (tallied) {
      if (tally.virial_on) add_virial(dx, dy, dz, g * dx, g * dy, g * dz);
      if (tally.pair_energies_on) add_pair_energy(i, j, v);
    }
  }

  sim.lj_energy = lj_energy;
  sim.potential_energy += lj_energy;
}

}  // namespace

void ljguts() {
  if (sim.list_rebuild_flag == 1) build_pair_list();
  if (tally.virial_on || tally.pair_energies_on)
    pair_terms<true>();
  else
    pair_terms<false>();
}

}  // namespace covmd
