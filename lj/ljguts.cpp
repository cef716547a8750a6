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
// fewer than three cells per axis; the cell build runs in parallel.
//
// With one thread the pairs are summed in list order as they come. With more,
// the terms of every pair are computed in parallel into per-pair storage;
// then each atom gathers its forces in the order the serial loop adds them
// (first the pairs in which it is the higher atom, by increasing partner,
// then its own row), and the energy is summed in list order: the result is
// the same to the bit. A call that tallies the virial or the pair energies
// (core/tally.h) sums on one thread.
#include <omp.h>

#include <cmath>

#include "core/cell_search.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/periodic.h"
#include "core/row_build.h"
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
    eatint.lj_pair_start[i] = count + 1;
    const double* radius_row = sim.lj_list_radius_sq[sim.atom_type[i]];
    for (int j = i + 1; j <= np; ++j) {
      const double radius_sq = radius_row[sim.atom_type[j]];
      if (radius_sq == 0.0) continue;
      if (test.within(i, j, radius_sq)) append_pair(count, i, j);
    }
  }
  eatint.lj_pair_start[np] = count + 1;
  eatint.lj_pair_start[np + 1] = count + 1;
  eatint.lj_pair_count = count;
}

// Scratch of the cell build: each thread's accepted partners of one atom,
// the rows as the threads build them, row lengths.
thread_local int accepted[npmax];
int list_scratch[nmabig + 1];
int row_length[npmax + 2];

// For every i the candidates j > i of the cell grid, accepted by the same
// test and sorted: the list of the all-pairs scan. False when the box is too
// small for the grid.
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

  const int np = sim.np;
  RowOverflow overflow;
  const int count = build_rows(
      np, nmabig, eatint.lj_pair_start, eatint.lj_pair_j, list_scratch, row_length,
      [&take, np](int i, int& n) -> const int* {
        n = 0;
        const int ti = sim.atom_type[i];
        if (i == np || !take[ti]) return accepted;
        const double* radius_row = sim.lj_list_radius_sq[ti];
        const auto within = [radius_row](int, int tj, double r_sq) {
          const double radius_sq = radius_row[tj];
          return (radius_sq != 0.0) & (r_sq <= radius_sq);
        };
        n = lj_cells.near(i, i, within, accepted);
        return accepted;
      },
      overflow);
  if (overflow.atom != 0) list_overflow(nmabig + 1);
#pragma omp parallel for schedule(static)
  for (int i = 1; i <= np; ++i)
    for (int n = eatint.lj_pair_start[i]; n < eatint.lj_pair_start[i + 1]; ++n) eatint.lj_pair_i[n] = i;
  eatint.lj_pair_count = count;
  return true;
}

// The pairs (i, a) with i < a of every atom a, in list order: pair numbers
// reverse_pair[reverse_start[a] .. reverse_start[a + 1] - 1]. Made for the
// parallel sum on its first use after a rebuild.
int reverse_start[npmax + 2];
int reverse_pair[nmabig + 1];
bool reverse_ready = false;

void index_reverse_pairs() {
  const int np = sim.np;
  for (int a = 1; a <= np + 1; ++a) reverse_start[a] = 0;
  for (int n = 1; n <= eatint.lj_pair_count; ++n) ++reverse_start[eatint.lj_pair_j[n] + 1];
  reverse_start[1] = 1;
  for (int a = 2; a <= np + 1; ++a) reverse_start[a] += reverse_start[a - 1];
  for (int a = 1; a <= np; ++a) row_length[a] = reverse_start[a];
  for (int n = 1; n <= eatint.lj_pair_count; ++n) reverse_pair[row_length[eatint.lj_pair_j[n]]++] = n;
  reverse_ready = true;
}

void build_pair_list() {
  reverse_ready = false;
  if (pair_search == PairSearch::cells && build_pair_list_cells()) return;
  build_pair_list_all_pairs();
}

// What one pair adds.
enum class PairTerm { none, energy, energy_and_force };

// The current box and positions, and the terms of one pair.
struct Frame {
  double box[3];
  double inner[3];
  double step;
  const double* r[3];

  Frame() : step(xlook.lj_table_step) {
    for (int c = 0; c < 3; ++c) {
      box[c] = sim.box[c];
      inner[c] = shortcut_bound(box[c]);
      r[c] = sim.position[c];
    }
  }

  [[gnu::always_inline]] PairTerm terms(int i, int j, double& e, double (&f)[3], double (&d)[3]) const {
    const double ri[3] = {r[0][i], r[1][i], r[2][i]};
    return terms(ri, sim.atom_type[i], j, e, f, d);
  }

  // Beyond the cut-off nothing; inside the start distance the row's first
  // energy; else the interpolated energy e and force f = g * d on i, with
  // d = r_i - r_j; atom i of type ti is at ri.
  [[gnu::always_inline]] PairTerm terms(const double (&ri)[3], int ti, int j, double& e, double (&f)[3],
                                        double (&d)[3]) const {
    const int tj = sim.atom_type[j];
    const double cutoff_sq = sim.lj_cutoff_sq[ti][tj];

    // One test of the full sum: partial sums of squares only grow, so it is
    // the decision of testing after each component, with one branch to
    // mispredict instead of three.
    const double dx = minimum_image(ri[0] - r[0][j], box[0], inner[0]);
    const double dy = minimum_image(ri[1] - r[1][j], box[1], inner[1]);
    const double dz = minimum_image(ri[2] - r[2][j], box[2], inner[2]);
    double rsq = dx * dx;
    rsq += dy * dy;
    rsq += dz * dz;
    if (rsq > cutoff_sq) return PairTerm::none;

    const double* table_e = xlook.lj_table_energy[ti][tj];
    if (rsq < sim.lj_start_sq[ti][tj]) {
      e = table_e[1];
      return PairTerm::energy;
    }
    const double* table_f = xlook.lj_table_force[ti][tj];
    const double dist = std::sqrt(rsq);
    const double grid = (dist - sim.lj_start[ti][tj]) / step;
    const int k = static_cast<int>(grid) + 1;
    const double frac = grid - (k - 1);
    e = table_e[k] + frac * (table_e[k + 1] - table_e[k]);
    const double g = table_f[k] + frac * (table_f[k + 1] - table_f[k]);
    f[0] = g * dx;
    f[1] = g * dy;
    f[2] = g * dz;
    d[0] = dx;
    d[1] = dy;
    d[2] = dz;
    return PairTerm::energy_and_force;
  }
};

// Per pair of the list, for the parallel sum: the energy (0 beyond the
// cut-off), whether it has a force, and the force on its lower atom.
double pair_energy[nmabig + 1];
bool pair_pushes[nmabig + 1];
double pair_force[3][nmabig + 1];

// With `tallied`, also the virial and the per-atom energies a client asked for.
template <bool tallied>
double serial_sum(const Frame& frame) {
  double* force[3] = {sim.atom_force[0], sim.atom_force[1], sim.atom_force[2]};
  double lj_energy = 0.0;
  // Row by row: only pairs (i, j) with j > i follow in row i, so the force on
  // i stays in registers for the row and receives its terms in list order.
  for (int i = 1; i < sim.np; ++i) {
    const int first = eatint.lj_pair_start[i];
    const int end = eatint.lj_pair_start[i + 1];
    if (first == end) continue;
    const double ri[3] = {sim.position[0][i], sim.position[1][i], sim.position[2][i]};
    const int ti = sim.atom_type[i];
    double fi[3] = {force[0][i], force[1][i], force[2][i]};
    for (int n = first; n < end; ++n) {
      const int j = eatint.lj_pair_j[n];
      double e = 0.0;
      double f[3] = {};
      double d[3] = {};
      const PairTerm term = frame.terms(ri, ti, j, e, f, d);
      if (term == PairTerm::none) continue;
      lj_energy += e;
      if constexpr (tallied)
        if (tally.pair_energies_on) add_pair_energy(i, j, e);
      if (term == PairTerm::energy) continue;
      fi[0] += f[0];
      force[0][j] -= f[0];
      fi[1] += f[1];
      force[1][j] -= f[1];
      fi[2] += f[2];
      force[2][j] -= f[2];
      if constexpr (tallied)
        if (tally.virial_on) add_virial(d[0], d[1], d[2], f[0], f[1], f[2]);
    }
    force[0][i] = fi[0];
    force[1][i] = fi[1];
    force[2][i] = fi[2];
  }
  return lj_energy;
}

// The same sums as serial_sum, from terms computed in parallel. A sum that
// starts at +0 is unchanged by adding +0, so the pairs beyond the cut-off
// may add their zero energy.
double parallel_sum(const Frame& frame) {
  if (!reverse_ready) index_reverse_pairs();
  const int count = eatint.lj_pair_count;
#pragma omp parallel for schedule(static)
  for (int n = 1; n <= count; ++n) {
    double e = 0.0;
    double f[3] = {};
    double d[3] = {};
    const PairTerm term = frame.terms(eatint.lj_pair_i[n], eatint.lj_pair_j[n], e, f, d);
    pair_energy[n] = term == PairTerm::none ? 0.0 : e;
    pair_pushes[n] = term == PairTerm::energy_and_force;
    if (pair_pushes[n])
      for (int c = 0; c < 3; ++c) pair_force[c][n] = f[c];
  }
#pragma omp parallel for schedule(static)
  for (int a = 1; a <= sim.np; ++a)
    for (int c = 0; c < 3; ++c) {
      double sum = sim.atom_force[c][a];
      for (int q = reverse_start[a]; q < reverse_start[a + 1]; ++q) {
        const int n = reverse_pair[q];
        if (pair_pushes[n]) sum -= pair_force[c][n];
      }
      for (int n = eatint.lj_pair_start[a]; n < eatint.lj_pair_start[a + 1]; ++n)
        if (pair_pushes[n]) sum += pair_force[c][n];
      sim.atom_force[c][a] = sum;
    }
  double lj_energy = 0.0;
  for (int n = 1; n <= count; ++n) lj_energy += pair_energy[n];
  return lj_energy;
}

}  // namespace

void ljguts() {
  if (sim.list_rebuild_flag == 1) build_pair_list();
  const Frame frame;
  double lj_energy;
  if (tally.virial_on || tally.pair_energies_on)
    lj_energy = serial_sum<true>(frame);
  else if (omp_get_max_threads() == 1)
    lj_energy = serial_sum<false>(frame);
  else
    lj_energy = parallel_sum(frame);
  sim.lj_energy = lj_energy;
  sim.potential_energy += lj_energy;
}

}  // namespace covmd
