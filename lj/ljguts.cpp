// Lennard-Jones energies and forces from the tables of ljparam.
//
// The pair list (lj/pair_list.h) is rebuilt when the corrector signals
// list_rebuild_flag = 1. Bonded pairs are not excluded: a pair closer than the
// start distance of its row adds the row's first entry (the value the table
// starts with) and no force, so the energy is continuous at the start distance.
//
// The terms of the pairs are formed a chunk of a row at a time
// (lj/pair_terms.h). With one thread they are summed in list order as they
// come. With more, the terms of every pair are computed in parallel into
// per-pair storage;
// then each atom gathers its forces in the order the serial loop adds them
// (first the pairs in which it is the higher atom, by increasing partner,
// then its own row), and the energy is summed in list order: the result is
// the same to the bit. A call that tallies the virial or the pair energies
// (core/tally.h) sums on one thread.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "core/common_n.h"
#include "core/tally.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj/pair_list.h"
#include "lj/pair_terms.h"

namespace covmd {

namespace {

// The pairs (i, a) with i < a of every atom a, in list order: pair numbers
// reverse_pair[reverse_start[a] .. reverse_start[a + 1] - 1]. Made for the
// parallel sum on its first use after a rebuild.
int reverse_start[npmax + 2];
int reverse_pair[nmabig + 1];
int reverse_next[npmax + 2];
bool reverse_ready = false;

void index_reverse_pairs() {
  const int np = sim.np;
  for (int a = 1; a <= np + 1; ++a) reverse_start[a] = 0;
  for (int n = 1; n <= eatint.lj_pair_count; ++n) ++reverse_start[eatint.lj_pair_j[n] + 1];
  reverse_start[1] = 1;
  for (int a = 2; a <= np + 1; ++a) reverse_start[a] += reverse_start[a - 1];
  for (int a = 1; a <= np; ++a) reverse_next[a] = reverse_start[a];
  for (int n = 1; n <= eatint.lj_pair_count; ++n) reverse_pair[reverse_next[eatint.lj_pair_j[n]]++] = n;
  reverse_ready = true;
}

// The forces being summed, atom-major like the positions of the pair terms.
struct ForceTriple {
  double c[3];
};
ForceTriple atom_f[npmax + 1];

// Per pair of the list, for the parallel sum: the energy (0 beyond the
// cut-off), whether it has a force, and the force on its lower atom.
double pair_energy[nmabig + 1];
bool pair_pushes[nmabig + 1];
double pair_force[nmabig + 1][3];

// With `tallied`, also the virial and the per-atom energies a client asked for.
template <bool tallied>
double serial_sum(const PairTerms& pair_terms) {
  const int np = sim.np;
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) atom_f[i].c[c] = sim.atom_force[c][i];
  double lj_energy = 0.0;
  ChunkTerms chunk;
  // Row by row: only pairs (i, j) with j > i follow in row i, so the force on
  // i stays in registers for the row and receives its terms in list order.
  for (int i = 1; i < np; ++i) {
    const int end = eatint.lj_pair_start[i + 1];
    double fi[3] = {atom_f[i].c[0], atom_f[i].c[1], atom_f[i].c[2]};
    for (int first = eatint.lj_pair_start[i]; first < end; first += chunk_pairs) {
      pair_terms.chunk(i, first, std::min(first + chunk_pairs, end), chunk);
      for (int q = 0; q < chunk.count; ++q) {
        const int m = chunk.kept[q];
        const int j = chunk.j[m];
        lj_energy += chunk.e[m];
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
          if (tally.virial_on) add_virial(chunk.d[0][m], chunk.d[1][m], chunk.d[2][m], chunk.f[0][m], chunk.f[1][m], chunk.f[2][m]);
      }
    }
    for (int c = 0; c < 3; ++c) atom_f[i].c[c] = fi[c];
  }
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = atom_f[i].c[c];
  return lj_energy;
}

// The same sums as serial_sum, from terms computed in parallel. A sum that
// starts at +0 is unchanged by adding +0, so the pairs beyond the cut-off
// may add their zero energy.
double parallel_sum(const PairTerms& pair_terms) {
  if (!reverse_ready) index_reverse_pairs();
  const int count = eatint.lj_pair_count;
#pragma omp parallel
  {
    // Equal shares of the entries, cut into chunks of single rows.
    const int t = omp_get_thread_num();
    const int nt = omp_get_num_threads();
    const int lo = 1 + static_cast<int>(static_cast<long long>(count) * t / nt);
    const int hi = 1 + static_cast<int>(static_cast<long long>(count) * (t + 1) / nt);
    ChunkTerms chunk;
    for (int n = lo; n < hi;) {
      const int i = eatint.lj_pair_i[n];
      const int end = std::min({n + chunk_pairs, hi, eatint.lj_pair_start[i + 1]});
      pair_terms.chunk(i, n, end, chunk);
      for (int q = n; q < end; ++q) {
        pair_energy[q] = 0.0;
        pair_pushes[q] = false;
      }
      for (int u = 0; u < chunk.count; ++u) {
        const int m = chunk.kept[u];
        const int q = chunk.entry[m];
        pair_energy[q] = chunk.e[m];
        pair_pushes[q] = chunk.pushes[m];
        if (chunk.pushes[m])
          for (int c = 0; c < 3; ++c) pair_force[q][c] = chunk.f[c][m];
      }
      n = end;
    }
  }
  // One thread sums the energies in list order, then joins the others in
  // gathering the forces of each atom.
  double lj_energy = 0.0;
#pragma omp parallel
  {
#pragma omp single nowait
    for (int n = 1; n <= count; ++n) lj_energy += pair_energy[n];
#pragma omp for schedule(dynamic, 64)
    for (int a = 1; a <= sim.np; ++a) {
      double sum[3] = {sim.atom_force[0][a], sim.atom_force[1][a], sim.atom_force[2][a]};
      for (int q = reverse_start[a]; q < reverse_start[a + 1]; ++q) {
        const int n = reverse_pair[q];
        if (!pair_pushes[n]) continue;
        for (int c = 0; c < 3; ++c) sum[c] -= pair_force[n][c];
      }
      for (int n = eatint.lj_pair_start[a]; n < eatint.lj_pair_start[a + 1]; ++n) {
        if (!pair_pushes[n]) continue;
        for (int c = 0; c < 3; ++c) sum[c] += pair_force[n][c];
      }
      for (int c = 0; c < 3; ++c) sim.atom_force[c][a] = sum[c];
    }
  }
  return lj_energy;
}

}  // namespace

void ljguts() {
  if (sim.list_rebuild_flag == 1) {
    build_pair_list();
    reverse_ready = false;
  }
  copy_pair_positions();
  const PairTerms pair_terms;
  double lj_energy;
  if (tally.virial_on || tally.pair_energies_on)
    lj_energy = serial_sum<true>(pair_terms);
  else if (omp_get_max_threads() == 1)
    lj_energy = serial_sum<false>(pair_terms);
  else
    lj_energy = parallel_sum(pair_terms);
  sim.lj_energy = lj_energy;
  sim.potential_energy += lj_energy;
}

}  // namespace covmd
