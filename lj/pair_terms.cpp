/*
 * Turns one chunk of candidate partners into separations, energies and forces, reading coordinates
 * from pair_positions rather than sim.position. copy_pair_positions must therefore run after atoms
 * move and before a kernel does. A PairTerms object takes the box, table step and type facts when
 * it is built, and its kernels write only to the caller's ChunkTerms. The scalar and tilted
 * kernels pack kept pairs into slots from 0 up and share interpolate; the wide kernel leaves each
 * pair in its own slot and lists the survivors. Going through kept reads both layouts correctly.
 */
#include "lj/pair_terms.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#include "core/periodic_avx2.h"
#endif

#include "core/team.h"

namespace covmd {

// Atoms count from 1, so entry 0 is not filled. The fourth double stays zero and pads an entry to
// the 32 bytes that the aligned loads in wide_chunk need.
PackedVector pair_positions[npmax + 1];
bool wide_pair_kernel = true;

void copy_pair_positions() {
#pragma omp parallel for schedule(static) num_threads(team_threads(sim.np)) if (sim.np > 4096)
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) pair_positions[i].c[c] = sim.position[c][i];
}

namespace {

#if defined(__x86_64__)
const bool has_avx2 = __builtin_cpu_supports("avx2");
#else
const bool has_avx2 = false;
#endif

}  // namespace

// image_ is declared before wrap_, so it is ready when wrap_ reads it. length_, step_ and
// one_type_ are copies: a new box, table step or set of types needs a new object. one_type_ starts
// as the first atom's type and drops to 0 at the first mismatch, so types 5, 5, 2 give 0.
PairTerms::PairTerms()
    : image_{BranchFreeImage(sim.box[0]), BranchFreeImage(sim.box[1]), BranchFreeImage(sim.box[2])},
      length_{sim.box[0], sim.box[1], sim.box[2]},
      wrap_{image_[0].wrap(), image_[1].wrap(), image_[2].wrap()},
      step_(xlook.lj_table_step),
      wide_(wide_pair_kernel && has_avx2),
      one_type_(sim.np > 0 ? sim.atom_type[1] : 0),
      tilted_(cell_tilted()) {
  for (int i = 2; i <= sim.np && one_type_ != 0; ++i)
    if (sim.atom_type[i] != one_type_) one_type_ = 0;
}

void PairTerms::scalar_chunk(int i, const int* partners, int size, ChunkTerms& t) const {
  const double* ri = pair_positions[i].c;
  const int ti = sim.atom_type[i];
  const double* cutoff_sq = sim.lj_cutoff_sq[ti];
  int kept = 0;
  for (int p = 0; p < size; ++p) {
    const int j = partners[p];
    const double* rj = pair_positions[j].c;
    const double dx = image_[0](ri[0] - rj[0]);
    const double dy = image_[1](ri[1] - rj[1]);
    const double dz = image_[2](ri[2] - rj[2]);
    // The squares are added in the order x, y, z, as in wide_chunk; another order could round
    // differently and break the bit-for-bit agreement of the kernels.
    double rsq = dx * dx;
    rsq += dy * dy;
    rsq += dz * dz;
    t.place[kept] = p;
    t.j[kept] = j;
    t.d[0][kept] = dx;
    t.d[1][kept] = dy;
    t.d[2][kept] = dz;
    t.rsq[kept] = rsq;
    // A pair exactly at the cut-off is kept. For pairs in, out, in, the third overwrites the
    // second in slot 1, so place holds 0, 2 and count is 2.
    kept += !(rsq > cutoff_sq[sim.atom_type[j]]);
  }
  t.count = kept;
  interpolate(ti, t);
}

void PairTerms::tilted_chunk(int i, const int* partners, int size, ChunkTerms& t) const {
  const double* ri = pair_positions[i].c;
  const int ti = sim.atom_type[i];
  const double* cutoff_sq = sim.lj_cutoff_sq[ti];
  int kept = 0;
  for (int p = 0; p < size; ++p) {
    const int j = partners[p];
    const double* rj = pair_positions[j].c;
    double dx = ri[0] - rj[0];
    double dy = ri[1] - rj[1];
    double dz = ri[2] - rj[2];
    cell_.image(dx, dy, dz);
    double rsq = dx * dx;
    rsq += dy * dy;
    rsq += dz * dz;
    t.place[kept] = p;
    t.j[kept] = j;
    t.d[0][kept] = dx;
    t.d[1][kept] = dy;
    t.d[2][kept] = dz;
    t.rsq[kept] = rsq;
    kept += !(rsq > cutoff_sq[sim.atom_type[j]]);
  }
  t.count = kept;
  interpolate(ti, t);
}

void PairTerms::interpolate(int ti, ChunkTerms& t) const {
  const int kept = t.count;
  for (int m = 0; m < kept; ++m) {
    t.kept[m] = m;
    const int tj = sim.atom_type[t.j[m]];
    const LjTablePoint* row = lj_rows.point[ti][tj];
    const double rsq = t.rsq[m];
    t.pushes[m] = !(rsq < sim.lj_start_sq[ti][tj]);
    // f is left unset here, and wide_chunk stores values there that are no forces, so pushes must
    // be tested before f is used.
    if (!t.pushes[m]) {
      t.e[m] = row[1].energy;
      continue;
    }
    // Rows count from 1: a grid value of 2.25 gives k = 3 and frac = 0.25, a quarter of the way
    // from row[3] to row[4].
    const double grid = (std::sqrt(rsq) - sim.lj_start[ti][tj]) / step_;
    const int k = static_cast<int>(grid) + 1;
    const double frac = grid - (k - 1);
    const LjTablePoint p = row[k];
    const LjTablePoint q = row[k + 1];
    t.e[m] = p.energy + frac * (q.energy - p.energy);
    const double g = p.force + frac * (q.force - p.force);
    for (int c = 0; c < 3; ++c) t.f[c][m] = g * t.d[c][m];
  }
}

#if defined(__x86_64__)

namespace {

// Columns of four rows of four doubles: a[0] .. a[3] become the first .. last
// elements of the rows.
[[gnu::target("avx2"), gnu::always_inline]] inline void transpose(const __m256d (&row)[4], __m256d (&column)[4]) {
  // Unpacking works within 128-bit halves: t0 holds elements 0 and 2 of rows 0 and 1. Selector
  // 0x20 then joins the low halves into column 0, and 0x31 the high halves into column 2.
  const __m256d t0 = _mm256_unpacklo_pd(row[0], row[1]);
  const __m256d t1 = _mm256_unpackhi_pd(row[0], row[1]);
  const __m256d t2 = _mm256_unpacklo_pd(row[2], row[3]);
  const __m256d t3 = _mm256_unpackhi_pd(row[2], row[3]);
  column[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  column[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  column[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  column[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

}  // namespace

// The scalar kernel's operations, four pairs at a time, for a chunk whose
// higher atoms are all of one type (any other goes to the scalar kernel):
// the minimum image as BranchFreeImage forms it (a chunk with a separation
// of a box length or more takes the scalar image), the same sums of squares,
// the truncated grid index (clamped to the table, which changes no kept
// pair), the same interpolation. Every pair of the chunk is formed in its own
// slot, the last group of four padded with atom i itself; the kept slots are
// listed from the bits of the cut-off test.
[[gnu::target("avx2")]] void PairTerms::wide_chunk(int i, const int* partners, int size, ChunkTerms& t) const {
  // The first partner is read before any test of size, so a chunk must hold at least one.
  const int tj = sim.atom_type[partners[0]];
  if (one_type_ == 0) {
    int mixed = 0;
    for (int p = 0; p < size; ++p) mixed |= sim.atom_type[partners[p]] ^ tj;
    if (mixed != 0) {
      scalar_chunk(i, partners, size, t);
      return;
    }
  }
  const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
  for (int p = 0; p < size; p += 4) {
    const __m128i place = _mm_add_epi32(_mm_set1_epi32(p), lane);
    // With size 6, the second group has places 4 and 5 inside; places 6 and 7 are not read from
    // partners and take i, a valid index with zero separation.
    const __m128i inside = _mm_cmpgt_epi32(_mm_set1_epi32(size), place);
    const __m128i j = _mm_maskload_epi32(&partners[p], inside);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.j[p]), _mm_blendv_epi8(_mm_set1_epi32(i), j, inside));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.place[p]), place);
  }

  const int ti = sim.atom_type[i];
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d ri[3], length[3], wrap[3];
  for (int c = 0; c < 3; ++c) {
    ri[c] = _mm256_set1_pd(pair_positions[i].c[c]);
    length[c] = _mm256_set1_pd(length_[c]);
    wrap[c] = _mm256_set1_pd(wrap_[c]);
  }
  const __m256d cutoff_sq = _mm256_set1_pd(sim.lj_cutoff_sq[ti][tj]);
  __m256d far = _mm256_setzero_pd();
  std::uint64_t within = 0;
  for (int p = 0; p < size; p += 4) {
    const __m256d rows[4] = {_mm256_load_pd(pair_positions[t.j[p]].c), _mm256_load_pd(pair_positions[t.j[p + 1]].c),
                             _mm256_load_pd(pair_positions[t.j[p + 2]].c), _mm256_load_pd(pair_positions[t.j[p + 3]].c)};
    __m256d r[4];
    transpose(rows, r);
    __m256d s[3];
    for (int c = 0; c < 3; ++c) {
      const __m256d dc = _mm256_sub_pd(ri[c], r[c]);
      far = _mm256_or_pd(far, _mm256_cmp_pd(_mm256_andnot_pd(sign, dc), length[c], _CMP_NLT_UQ));
      s[c] = wrap_once(dc, length[c], wrap[c]);
      _mm256_storeu_pd(&t.d[c][p], s[c]);
    }
    __m256d r2 = _mm256_mul_pd(s[0], s[0]);
    r2 = _mm256_add_pd(r2, _mm256_mul_pd(s[1], s[1]));
    r2 = _mm256_add_pd(r2, _mm256_mul_pd(s[2], s[2]));
    _mm256_storeu_pd(&t.rsq[p], r2);
    within |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(r2, cutoff_sq, _CMP_NGT_UQ))) << p;
  }
  // One far pair sends the whole chunk through image_, and within restarts from zero because its
  // bits came from the separations being replaced.
  if (_mm256_movemask_pd(far) != 0) [[unlikely]] {
    within = 0;
    for (int p = 0; p < size; ++p) {
      const double* rj = pair_positions[t.j[p]].c;
      for (int c = 0; c < 3; ++c) t.d[c][p] = image_[c](pair_positions[i].c[c] - rj[c]);
      double r2 = t.d[0][p] * t.d[0][p];
      r2 += t.d[1][p] * t.d[1][p];
      r2 += t.d[2][p] * t.d[2][p];
      t.rsq[p] = r2;
      within |= static_cast<std::uint64_t>(!(r2 > sim.lj_cutoff_sq[ti][tj])) << p;
    }
  }
  // Padding slots have distance zero and pass the cut-off test, so their bits are cleared: size 6
  // gives the mask 63. A full chunk has no padding, and a shift by 64 would be undefined.
  if (size < 64) within &= (std::uint64_t{1} << size) - 1;
  int kept = 0;
  // Taking the lowest set bit first preserves list order: bits 0, 3 and 5 give kept slots 0, 3, 5.
  for (std::uint64_t bits = within; bits != 0; bits &= bits - 1) t.kept[kept++] = std::countr_zero(bits);
  t.count = kept;

  const LjTablePoint* row = lj_rows.point[ti][tj];
  const __m256d start_sq = _mm256_set1_pd(sim.lj_start_sq[ti][tj]);
  const __m256d start = _mm256_set1_pd(sim.lj_start[ti][tj]);
  const __m256d step = _mm256_set1_pd(step_);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d last = _mm256_set1_pd(lj_table_size - 1.0);
  for (int p = 0; p < size; p += 4) {
    const __m256d r2 = _mm256_loadu_pd(&t.rsq[p]);
    const __m256d pushes = _mm256_cmp_pd(r2, start_sq, _CMP_NLT_UQ);
    const __m256d grid = _mm256_div_pd(_mm256_sub_pd(_mm256_sqrt_pd(r2), start), step);
    const __m256d whole =
        _mm256_round_pd(_mm256_min_pd(_mm256_max_pd(grid, zero), last), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // Inside the start distance k is forced to 1, so v[0] is the row's first energy, which the
    // blend into t.e selects.
    const __m256d k = _mm256_blendv_pd(one, _mm256_add_pd(whole, one), pushes);
    const __m256d frac = _mm256_sub_pd(grid, whole);
    alignas(16) int point[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(point), _mm256_cvttpd_epi32(k));
    // Each load spans two table points, so LjTablePoint must stay two adjacent doubles, energy
    // then force.
    const __m256d rows[4] = {_mm256_loadu_pd(&row[point[0]].energy), _mm256_loadu_pd(&row[point[1]].energy),
                             _mm256_loadu_pd(&row[point[2]].energy), _mm256_loadu_pd(&row[point[3]].energy)};
    __m256d v[4];
    transpose(rows, v);  // energy and force at k, energy and force at k + 1
    const __m256d e = _mm256_add_pd(v[0], _mm256_mul_pd(frac, _mm256_sub_pd(v[2], v[0])));
    const __m256d g = _mm256_add_pd(v[1], _mm256_mul_pd(frac, _mm256_sub_pd(v[3], v[1])));
    _mm256_storeu_pd(&t.e[p], _mm256_blendv_pd(v[0], e, pushes));
    for (int c = 0; c < 3; ++c) _mm256_storeu_pd(&t.f[c][p], _mm256_mul_pd(g, _mm256_loadu_pd(&t.d[c][p])));
    const int mask = _mm256_movemask_pd(pushes);
    for (int l = 0; l < 4; ++l) t.pushes[p + l] = (mask >> l) & 1;
  }
}

#else

// has_avx2 is false in this build, so chunk() does not choose this kernel; the body only gives the
// declared member a definition.
void PairTerms::wide_chunk(int i, const int* partners, int size, ChunkTerms& t) const {
  scalar_chunk(i, partners, size, t);
}

#endif

}  // namespace covmd
