// Lennard-Jones energies and forces from the tables of ljparam.
//
// The pair list (lj/pair_list.h) is rebuilt when the corrector signals
// list_rebuild_flag = 1. Bonded pairs are not excluded: a pair closer than the
// start distance of its row adds the row's first entry (the value the table
// starts with) and no force, so the energy is continuous at the start distance.
//
// With one thread the pairs are summed in list order as they come. With more,
// the terms of every pair are computed in parallel into per-pair storage;
// then each atom gathers its forces in the order the serial loop adds them
// (first the pairs in which it is the higher atom, by increasing partner,
// then its own row), and the energy is summed in list order: the result is
// the same to the bit. A call that tallies the virial or the pair energies
// (core/tally.h) sums on one thread.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "core/common_n.h"
#include "core/periodic.h"
#include "core/tally.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj/pair_list.h"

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


// The pairs of a list are evaluated in chunks of at most chunk_pairs
// consecutive entries of one row, in three passes: the separations of the
// chunk, with the pairs within the cut-off written to consecutive slots (every
// pair is written, the count advances only for those kept, so no branch
// depends on a distance); the energies and force factors of the kept pairs;
// then, by the caller, their sums in list order.
constexpr int chunk_pairs = 64;

struct ChunkTerms {
  int count;                   // pairs within the cut-off
  int kept[chunk_pairs];       // their places p in the chunk, increasing
  int entry[chunk_pairs];      // list entry of place p
  int j[chunk_pairs];          // higher atom of place p
  double d[3][chunk_pairs];    // r_i - r_j
  double rsq[chunk_pairs];     // |r_i - r_j|^2
  double e[chunk_pairs];       // energy
  double f[3][chunk_pairs];    // force on i
  bool pushes[chunk_pairs];    // false inside the start distance: energy, no force
};

// Positions and the forces being summed, atom-major (x, y, z of an atom in
// one cache line), for the random access of the pair loop.
struct alignas(32) AtomVector {
  double c[4];
};
AtomVector atom_r[npmax + 1];
AtomVector atom_f[npmax + 1];

void copy_positions() {
#pragma omp parallel for schedule(static) if (sim.np > 4096)
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) atom_r[i].c[c] = sim.position[c][i];
}

// The current box and the terms of a chunk.
struct Frame {
  BranchFreeImage image[3] = {BranchFreeImage(sim.box[0]), BranchFreeImage(sim.box[1]), BranchFreeImage(sim.box[2])};
  double length[3] = {sim.box[0], sim.box[1], sim.box[2]};
  double wrap[3] = {image[0].wrap(), image[1].wrap(), image[2].wrap()};
  double step = xlook.lj_table_step;

  // Entries first .. end - 1 (at most chunk_pairs) of the row of atom i.
  // Beyond the cut-off a pair adds nothing; inside the start distance the
  // row's first energy; else the interpolated energy and the force g * d on i.
  [[gnu::always_inline]] void chunk(int i, int first, int end, ChunkTerms& t) const {
    const double ri[3] = {atom_r[i].c[0], atom_r[i].c[1], atom_r[i].c[2]};
    const int ti = sim.atom_type[i];
    const int size = end - first;
    const double L0 = length[0], L1 = length[1], L2 = length[2];
    const double w0 = wrap[0], w1 = wrap[1], w2 = wrap[2];
    bool far = false;
#pragma omp simd reduction(| : far)
    for (int p = 0; p < size; ++p) {
      const int j = eatint.lj_pair_j[first + p];
      t.entry[p] = first + p;
      t.j[p] = j;
      const double dx = ri[0] - atom_r[j].c[0];
      const double dy = ri[1] - atom_r[j].c[1];
      const double dz = ri[2] - atom_r[j].c[2];
      far |= !(std::fabs(dx) < L0) | !(std::fabs(dy) < L1) | !(std::fabs(dz) < L2);
      const double sx = dx - (std::fabs(dx) >= w0 ? std::copysign(L0, dx) : 0.0);
      const double sy = dy - (std::fabs(dy) >= w1 ? std::copysign(L1, dy) : 0.0);
      const double sz = dz - (std::fabs(dz) >= w2 ? std::copysign(L2, dz) : 0.0);
      t.d[0][p] = sx;
      t.d[1][p] = sy;
      t.d[2][p] = sz;
      double rsq = sx * sx;
      rsq += sy * sy;
      rsq += sz * sz;
      t.rsq[p] = rsq;
    }
    if (far) [[unlikely]]
      for (int p = 0; p < size; ++p) {
        const double* rj = atom_r[t.j[p]].c;
        double rsq = 0.0;
        for (int c = 0; c < 3; ++c) {
          t.d[c][p] = image[c](ri[c] - rj[c]);
          rsq = c == 0 ? t.d[c][p] * t.d[c][p] : rsq + t.d[c][p] * t.d[c][p];
        }
        t.rsq[p] = rsq;
      }
    const double* cutoff_sq = sim.lj_cutoff_sq[ti];
    const double* start_sq = sim.lj_start_sq[ti];
    const double* start = sim.lj_start[ti];
    const double* table = &lj_rows.point[ti][0][0].energy;
    const double h = step;
#pragma omp simd
    for (int p = 0; p < size; ++p) {
      const int tj = sim.atom_type[t.j[p]];
      const double rsq = t.rsq[p];
      const bool pushes = !(rsq < start_sq[tj]);
      const double grid = (std::sqrt(rsq) - start[tj]) / h;
      int k = static_cast<int>(std::fmin(std::fmax(grid, 0.0), lj_table_size - 1.0)) + 1;
      k = pushes ? k : 1;
      const double frac = grid - (k - 1);
      const int at = 2 * (tj * (lj_table_size + 2) + k);
      const double e0 = table[at], g0 = table[at + 1], e1 = table[at + 2], g1 = table[at + 3];
      const double e = e0 + frac * (e1 - e0);
      const double g = g0 + frac * (g1 - g0);
      t.pushes[p] = pushes;
      t.e[p] = pushes ? e : e0;
      t.f[0][p] = g * t.d[0][p];
      t.f[1][p] = g * t.d[1][p];
      t.f[2][p] = g * t.d[2][p];
    }
    int kept = 0;
    for (int p = 0; p < size; ++p) {
      t.kept[kept] = p;
      kept += !(t.rsq[p] > cutoff_sq[sim.atom_type[t.j[p]]]);
    }
    t.count = kept;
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
  const int np = sim.np;
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) atom_f[i].c[c] = sim.atom_force[c][i];
  double lj_energy = 0.0;
  ChunkTerms t;
  // Row by row: only pairs (i, j) with j > i follow in row i, so the force on
  // i stays in registers for the row and receives its terms in list order.
  for (int i = 1; i < np; ++i) {
    const int end = eatint.lj_pair_start[i + 1];
    double fi[3] = {atom_f[i].c[0], atom_f[i].c[1], atom_f[i].c[2]};
    for (int first = eatint.lj_pair_start[i]; first < end; first += chunk_pairs) {
      frame.chunk(i, first, std::min(first + chunk_pairs, end), t);
      for (int q = 0; q < t.count; ++q) {
        const int m = t.kept[q];
        const int j = t.j[m];
        lj_energy += t.e[m];
        if constexpr (tallied)
          if (tally.pair_energies_on) add_pair_energy(i, j, t.e[m]);
        if (!t.pushes[m]) continue;
        double* fj = atom_f[j].c;
        fi[0] += t.f[0][m];
        fj[0] -= t.f[0][m];
        fi[1] += t.f[1][m];
        fj[1] -= t.f[1][m];
        fi[2] += t.f[2][m];
        fj[2] -= t.f[2][m];
        if constexpr (tallied)
          if (tally.virial_on) add_virial(t.d[0][m], t.d[1][m], t.d[2][m], t.f[0][m], t.f[1][m], t.f[2][m]);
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
double parallel_sum(const Frame& frame) {
  if (!reverse_ready) index_reverse_pairs();
  const int count = eatint.lj_pair_count;
#pragma omp parallel
  {
    // Equal shares of the entries, cut into chunks of single rows.
    const int t = omp_get_thread_num();
    const int nt = omp_get_num_threads();
    const int lo = 1 + static_cast<int>(static_cast<long long>(count) * t / nt);
    const int hi = 1 + static_cast<int>(static_cast<long long>(count) * (t + 1) / nt);
    ChunkTerms terms;
    for (int n = lo; n < hi;) {
      const int i = eatint.lj_pair_i[n];
      const int end = std::min({n + chunk_pairs, hi, eatint.lj_pair_start[i + 1]});
      frame.chunk(i, n, end, terms);
      for (int q = n; q < end; ++q) {
        pair_energy[q] = 0.0;
        pair_pushes[q] = false;
      }
      for (int u = 0; u < terms.count; ++u) {
        const int m = terms.kept[u];
        const int q = terms.entry[m];
        pair_energy[q] = terms.e[m];
        pair_pushes[q] = terms.pushes[m];
        if (terms.pushes[m])
          for (int c = 0; c < 3; ++c) pair_force[c][q] = terms.f[c][m];
      }
      n = end;
    }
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
  if (sim.list_rebuild_flag == 1) {
    build_pair_list();
    reverse_ready = false;
  }
  copy_positions();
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
