// Lennard-Jones energies and forces from the tables of ljparam.
//
// The pair list (lj/pair_list.h) is rebuilt when the corrector signals
// list_rebuild_flag = 1. Bonded pairs are not excluded: a pair closer than the
// start distance of its row adds the row's first entry (the value the table
// starts with) and no force, so the energy is continuous at the start distance.
//
// The terms of the pairs are formed a chunk of a row at a time
// (lj/pair_terms.h). With one thread they are summed in list order as they
// come. With more, each atom sums its own force in the order the serial loop
// adds to it (parallel_sum): the result is the same to the bit, and depends
// only on the atom's own pairs, not on how the atoms are split. The energy
// and the virial are summed by rows, each row's own sum in list order, the
// rows' sums added in fixed point (core/tally.h), on one thread or several. A
// call that tallies the pair energies (core/tally.h) sums on one thread; of
// each pair only the six entries of the virial on and above the diagonal are
// formed, the pair force lying along its separation.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "core/common_n.h"
#include "core/held_atoms.h"
#include "core/tally.h"
#include "core/team.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj/pair_list.h"
#include "lj/pair_terms.h"

namespace covmd {

namespace {

// The lower partners i of every atom a (the pairs (i, a) with i < a), by
// increasing i: reverse_partner[reverse_start[a] .. reverse_start[a + 1] - 1].
// Made for the parallel sum on its first use after a rebuild.
int reverse_start[npmax + 2];
int reverse_partner[nmabig + 1];
int reverse_next[npmax + 2];
bool reverse_ready = false;

void index_reverse_pairs() {
  const int np = sim.np;
  for (int a = 1; a <= np + 1; ++a) reverse_start[a] = 0;
  for (int n = 1; n <= eatint.lj_pair_count; ++n) ++reverse_start[eatint.lj_pair_j[n] + 1];
  reverse_start[1] = 1;
  for (int a = 2; a <= np + 1; ++a) reverse_start[a] += reverse_start[a - 1];
  for (int a = 1; a <= np; ++a) reverse_next[a] = reverse_start[a];
  for (int n = 1; n <= eatint.lj_pair_count; ++n) reverse_partner[reverse_next[eatint.lj_pair_j[n]]++] = eatint.lj_pair_i[n];
  reverse_ready = true;
}

// The forces being summed, atom-major like the positions of the pair terms.
struct ForceTriple {
  double c[3];
};
ForceTriple atom_f[npmax + 1];

// w += d (x) f above the diagonal and on it: a pair force lies along its
// separation, so its virial is symmetric, and the entries below the diagonal
// are those above (store_row_virial).
inline void add_pair_virial(double (&w)[3][3], double dx, double dy, double dz, double fx, double fy, double fz) {
  w[0][0] += dx * fx;
  w[0][1] += dx * fy;
  w[0][2] += dx * fz;
  w[1][1] += dy * fy;
  w[1][2] += dy * fz;
  w[2][2] += dz * fz;
}

// The virial of a row without pairs (or of another rank).
constexpr double no_pairs[3][3] = {};

// The virial of row i into unit_virial[i], the lower half as the upper.
void store_row_virial(int i, const double (&w)[3][3]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) unit_virial[i][a][b] = a <= b ? w[a][b] : w[b][a];
}

// With `tallied`, also the virial and the per-atom energies a client asked for.
template <bool tallied>
void serial_sum(const PairTerms& pair_terms) {
  const int np = sim.np;
  const bool all_owned = !several_ranks();
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) atom_f[i].c[c] = sim.atom_force[c][i];
  bool ok = true;
  ChunkTerms chunk;
  // Row by row: only pairs (i, j) with j > i follow in row i, so the force on
  // i stays in registers for the row and receives its terms in list order.
  for (int i = 1; i < np; ++i) {
    const int end = eatint.lj_pair_start[i + 1];
    double fi[3] = {atom_f[i].c[0], atom_f[i].c[1], atom_f[i].c[2]};
    double w[3][3] = {};
    double row_energy = 0.0;
    for (int first = eatint.lj_pair_start[i]; first < end; first += chunk_pairs) {
      pair_terms.chunk(i, &eatint.lj_pair_j[first], std::min(chunk_pairs, end - first), chunk);
      for (int q = 0; q < chunk.count; ++q) {
        const int m = chunk.kept[q];
        const int j = chunk.j[m];
        row_energy += chunk.e[m];
        if constexpr (tallied)
          if (tally.pair_energies_on) add_pair_energy(i, j, chunk.e[m]);
        if (!chunk.pushes[m]) continue;
        double* fj = atom_f[j].c;
        fi[0] += chunk.f[0][m];
        fj[0] -= chunk.f[0][m];
        fi[1] += chunk.f[1][m];
        fj[1] -= chunk.f[1][m];
        fi[2] += chunk.f[2][m];
        fj[2] -= chunk.f[2][m];
        if constexpr (tallied)
          if (tally.virial_on)
            add_pair_virial(w, chunk.d[0][m], chunk.d[1][m], chunk.d[2][m], chunk.f[0][m], chunk.f[1][m], chunk.f[2][m]);
      }
    }
    for (int c = 0; c < 3; ++c) atom_f[i].c[c] = fi[c];
    // On several ranks the energy of a row is its owner's (its pairs reach the owned atoms too).
    if (all_owned || sim.atom_owned[i]) ok &= term_sums.energy.add(row_energy);
    if constexpr (tallied) store_row_virial(i, all_owned || sim.atom_owned[i] ? w : no_pairs);
  }
  term_sums.ok &= ok;
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = atom_f[i].c[c];
  if constexpr (tallied)
    if (tally.virial_on) {
      const double none[3][3] = {};
      store_row_virial(np, none);  // the last row has no pairs
      add_unit_virials(np);
    }
}

// Adds the force on i of the kept pairs of a chunk to sum, in order.
void add_kept_forces(const ChunkTerms& chunk, double (&sum)[3]) {
  for (int u = 0; u < chunk.count; ++u) {
    const int m = chunk.kept[u];
    if (!chunk.pushes[m]) continue;
    for (int c = 0; c < 3; ++c) sum[c] += chunk.f[c][m];
  }
}

// sum plus the energies of the kept pairs of a chunk, in order.
double add_kept_energies(const ChunkTerms& chunk, double sum) {
  for (int u = 0; u < chunk.count; ++u) sum += chunk.e[chunk.kept[u]];
  return sum;
}

// Adds the virial of the kept pairs of a chunk of a row to w, in order.
void add_kept_virial(const ChunkTerms& chunk, double (&w)[3][3]) {
  for (int u = 0; u < chunk.count; ++u) {
    const int m = chunk.kept[u];
    if (!chunk.pushes[m]) continue;
    add_pair_virial(w, chunk.d[0][m], chunk.d[1][m], chunk.d[2][m], chunk.f[0][m], chunk.f[1][m], chunk.f[2][m]);
  }
}

// The rows are taken by the threads in blocks of block_rows.
constexpr int block_rows = 16;

// Block b: rows 1 + b * block_rows .. last_row(b).
int last_row(int b) { return std::min(sim.np, (b + 1) * block_rows); }

// The same sums as serial_sum, on several threads. Each atom a sums its own
// force: first the pairs (i, a) of its lower partners, whose terms it forms
// from its own side (the minimum image, and so the force, of r_a - r_i is
// exactly minus that of r_i - r_a), then its own row, whose energies it sums
// as serial_sum does. With `virial`, the virial of each row as serial_sum
// sums it.
template <bool virial>
void parallel_sum(const PairTerms& pair_terms) {
  if (!reverse_ready) index_reverse_pairs();
  const int np = sim.np;
  const bool all_owned = !several_ranks();
  const int blocks = (np + block_rows - 1) / block_rows;
  ForceSum energy;
  bool ok = true;
#pragma omp parallel num_threads(team_threads(np)) reduction(&& : ok)
  {
    ChunkTerms chunk;
    ForceSum part;
#pragma omp for schedule(dynamic, 1) nowait
    for (int b = 0; b < blocks; ++b) {
      for (int a = 1 + b * block_rows; a <= last_row(b); ++a) {
        // A ghost's force and row are its owner's to form.
        if (!all_owned && !sim.atom_owned[a]) {
          if constexpr (virial) store_row_virial(a, no_pairs);
          continue;
        }
        double sum[3] = {sim.atom_force[0][a], sim.atom_force[1][a], sim.atom_force[2][a]};
        const int last = reverse_start[a + 1];
        for (int q = reverse_start[a]; q < last; q += chunk_pairs) {
          pair_terms.chunk(a, &reverse_partner[q], std::min(chunk_pairs, last - q), chunk);
          add_kept_forces(chunk, sum);
        }
        const int end = eatint.lj_pair_start[a + 1];
        double w[3][3] = {};
        double row_energy = 0.0;
        for (int first = eatint.lj_pair_start[a]; first < end; first += chunk_pairs) {
          pair_terms.chunk(a, &eatint.lj_pair_j[first], std::min(chunk_pairs, end - first), chunk);
          row_energy = add_kept_energies(chunk, row_energy);
          add_kept_forces(chunk, sum);
          if constexpr (virial) add_kept_virial(chunk, w);
        }
        for (int c = 0; c < 3; ++c) sim.atom_force[c][a] = sum[c];
        // The last row has no pairs and adds +0.
        ok = part.add(row_energy) && ok;
        if constexpr (virial) store_row_virial(a, w);
      }
    }
#pragma omp critical(lj_energy)
    ok = energy.add(part) && ok;
  }
  term_sums.ok &= ok;
  term_sums.ok &= term_sums.energy.add(energy);
  if constexpr (virial) add_unit_virials(np);
}

// Forming every pair twice pays from three threads on.
constexpr int parallel_from = 3;

}  // namespace

void ljguts() {
  if (sim.list_rebuild_flag == 1) {
    build_pair_list();
    reverse_ready = false;
  }
  copy_pair_positions();
  const PairTerms pair_terms;
  TermSumScope sums;
  if (tally.pair_energies_on || (tally.virial_on && team_threads(sim.np) < parallel_from))
    serial_sum<true>(pair_terms);
  else if (team_threads(sim.np) < parallel_from)
    serial_sum<false>(pair_terms);
  else if (tally.virial_on)
    parallel_sum<true>(pair_terms);
  else
    parallel_sum<false>(pair_terms);
  sim.lj_energy = sums.publish();
}

}  // namespace covmd
