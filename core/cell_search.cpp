#include "core/cell_search.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/periodic_avx2.h"
#include "core/team.h"

namespace covmd {

PairSearch pair_search = PairSearch::cells;
CellGrid bond_order_cells;
CellGrid lj_cells;

bool vector_scan = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

namespace {

// Cells are made a millionth longer than reach / cell_span, so that the few
// ulps by which a folded coordinate or a cell boundary can be off never split
// a pair within reach across cells more than cell_span apart.
constexpr double reach_margin = 1.0 + 1e-6;

// The gap between an atom and a cell is taken a millionth of a cell short,
// far more than the rounding of the cell coordinates, so that no cell that
// may hold an atom within reach is passed over.
constexpr double gap_slack = 1e-6;

// Next free slot of every cell while the atoms are placed.
int fill[max_cells];

// Cell coordinate (in cells from the face -L/2) of a folded coordinate.
inline double axis_coordinate(double folded, double half, double scale) { return (folded + half) * scale; }

// Cell of a cell coordinate along an axis of n cells; the face +L/2 belongs to
// the last cell, and a value that is not a number to the first.
inline int axis_cell(double u, int n) {
  if (!(u >= 0.0)) return 0;
  if (u >= n) return n - 1;
  return static_cast<int>(u);
}

// The cell of unwrapped cell index u along an axis of n cells, and the image
// shift (-L, 0 or +L) of its atoms.
inline int wrapped(int u, int n) { return u < 0 ? u + n : (u >= n ? u - n : u); }
inline double image_shift(int u, int n, double box_length) {
  return u < 0 ? -box_length : (u >= n ? box_length : 0.0);
}

// What a scan of runs reads: the cell-ordered coordinates and atoms, and
// the images along axes that are not cut.
struct RunScan {
  const double* x;
  const double* y;
  const double* z;
  const int* atoms;
  double reach_sq;
  int after;
  double box[3];
  double wrap[3];  // infinite along the axes that are cut
};

// The atoms of the runs above `after` within reach of ri, into found; with
// `uncut`, every separation also takes its image along the axes not cut.
template <bool uncut>
int scan_runs_plain(const RunScan& s, const double (&ri)[3], const CellRun* runs, int run_count, Reached& found) {
  int count = 0;
  for (int r = 0; r < run_count; ++r) {
    const CellRun& run = runs[r];
    for (int p = run.begin; p < run.end; ++p) {
      double sx = (ri[0] - s.x[p]) - run.shift[0];
      double sy = (ri[1] - s.y[p]) - run.shift[1];
      double sz = (ri[2] - s.z[p]) - run.shift[2];
      if constexpr (uncut) {
        sx = wrap_once(sx, s.box[0], s.wrap[0]);
        sy = wrap_once(sy, s.box[1], s.wrap[1]);
        sz = wrap_once(sz, s.box[2], s.wrap[2]);
      }
      const double r_sq = (sx * sx + sy * sy) + sz * sz;
      const int j = s.atoms[p];
      found.atom[count] = j;
      found.r_sq[count] = r_sq;
      count += (r_sq <= s.reach_sq) & (j > s.after);
    }
  }
  return count;
}

// For each 4-bit mask of lanes: the lanes set in it, first, as lane indices
// and as the indices of their two 32-bit halves, and their number; one cache
// line each.
struct alignas(64) LaneOrder {
  int halves[8];
  int lanes[4];
  int count;
};
constexpr LaneOrder make_lane_order(int mask) {
  LaneOrder order{};
  for (int lane = 0; lane < 4; ++lane)
    if (mask & (1 << lane)) {
      order.halves[2 * order.count] = 2 * lane;
      order.halves[2 * order.count + 1] = 2 * lane + 1;
      order.lanes[order.count++] = lane;
    }
  return order;
}
constexpr LaneOrder lane_orders[16] = {
    make_lane_order(0),  make_lane_order(1),  make_lane_order(2),  make_lane_order(3),
    make_lane_order(4),  make_lane_order(5),  make_lane_order(6),  make_lane_order(7),
    make_lane_order(8),  make_lane_order(9),  make_lane_order(10), make_lane_order(11),
    make_lane_order(12), make_lane_order(13), make_lane_order(14), make_lane_order(15)};

// scan_runs_plain four slots at a time: the same operations on every lane;
// the lanes past the end of a run are dropped like those beyond reach.
template <bool uncut>
__attribute__((target("avx2"))) int scan_runs_avx2(const RunScan& s, const double (&ri)[3], const CellRun* runs,
                                                    int run_count, Reached& found) {
  // Locals: the vector stores may alias anything.
  const double* const x = s.x;
  const double* const y = s.y;
  const double* const z = s.z;
  const int* const atoms = s.atoms;
  int* const atom_out = found.atom;
  double* const r_sq_out = found.r_sq;
  const __m256d reach_sq = _mm256_set1_pd(s.reach_sq);
  const __m128i after = _mm_set1_epi32(s.after);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  const __m256d rx = _mm256_set1_pd(ri[0]);
  const __m256d ry = _mm256_set1_pd(ri[1]);
  const __m256d rz = _mm256_set1_pd(ri[2]);
  const __m256d box[3] = {_mm256_set1_pd(s.box[0]), _mm256_set1_pd(s.box[1]), _mm256_set1_pd(s.box[2])};
  const __m256d wrap[3] = {_mm256_set1_pd(s.wrap[0]), _mm256_set1_pd(s.wrap[1]), _mm256_set1_pd(s.wrap[2])};
  int count = 0;
  for (int r = 0; r < run_count; ++r) {
    const CellRun run = runs[r];
    const __m256d hx = _mm256_set1_pd(run.shift[0]);
    const __m256d hy = _mm256_set1_pd(run.shift[1]);
    const __m256d hz = _mm256_set1_pd(run.shift[2]);
    const __m128i end = _mm_set1_epi32(run.end);
    for (int p = run.begin; p < run.end; p += 4) {
      __m256d sx = _mm256_sub_pd(_mm256_sub_pd(rx, _mm256_loadu_pd(x + p)), hx);
      __m256d sy = _mm256_sub_pd(_mm256_sub_pd(ry, _mm256_loadu_pd(y + p)), hy);
      __m256d sz = _mm256_sub_pd(_mm256_sub_pd(rz, _mm256_loadu_pd(z + p)), hz);
      if constexpr (uncut) {
        sx = wrap_once(sx, box[0], wrap[0]);
        sy = wrap_once(sy, box[1], wrap[1]);
        sz = wrap_once(sz, box[2], wrap[2]);
      }
      const __m256d r_sq =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(sx, sx), _mm256_mul_pd(sy, sy)), _mm256_mul_pd(sz, sz));
      const __m128i slots = _mm_add_epi32(_mm_set1_epi32(p), lanes);
      const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(atoms + p));
      const __m128i taken = _mm_and_si128(_mm_cmpgt_epi32(j, after), _mm_cmpgt_epi32(end, slots));
      const int mask = _mm256_movemask_pd(_mm256_cmp_pd(r_sq, reach_sq, _CMP_LE_OQ)) &
                       _mm_movemask_ps(_mm_castsi128_ps(taken));
      const LaneOrder& order = lane_orders[mask];
      const __m256i halves = _mm256_load_si256(reinterpret_cast<const __m256i*>(order.halves));
      const __m128i kept_lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(order.lanes));
      _mm256_storeu_pd(r_sq_out + count,
                       _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(r_sq), halves)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(atom_out + count),
                       _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(j), kept_lanes)));
      count += order.count;
    }
  }
  return count;
}

thread_local Reached reached_atoms;

// A short list by insertion; a longer one, whose numbers lie anywhere in
// 1..npmax, as bits of a map of all atom numbers, with a second map of its
// non-zero words, read back in order (and left clear).
void sort_atoms_plain(int* a, int count) {
  if (count <= 16) {
    for (int p = 1; p < count; ++p) {
      const int v = a[p];
      int q = p;
      for (; q > 0 && a[q - 1] > v; --q) a[q] = a[q - 1];
      a[q] = v;
    }
    return;
  }
  thread_local std::uint64_t atom_bits[npmax / 64 + 1];
  thread_local std::uint64_t word_bits[npmax / 4096 + 1];
  for (int p = 0; p < count; ++p) {
    const int v = a[p];
    atom_bits[v >> 6] |= std::uint64_t{1} << (v & 63);
    word_bits[v >> 12] |= std::uint64_t{1} << ((v >> 6) & 63);
  }
  int n = 0;
  for (int w = 0; n < count; ++w) {
    for (std::uint64_t words = word_bits[w]; words != 0; words &= words - 1) {
      const int word = (w << 6) + std::countr_zero(words);
      for (std::uint64_t bits = atom_bits[word]; bits != 0; bits &= bits - 1)
        a[n++] = (word << 6) + std::countr_zero(bits);
      atom_bits[word] = 0;
    }
    word_bits[w] = 0;
  }
}

// Lists up to this long are sorted by rank with vectors.
constexpr int rank_sort_limit = 64;

// Each number goes to its rank, the count of the numbers below it, found for
// all numbers at once, eight to a vector (`blocks` of them), against every
// number of the list in turn, with no branch on the numbers.
template <int blocks>
__attribute__((target("avx2"))) void sort_atoms_by_rank(int* a, int count) {
  alignas(32) int copy[8 * blocks];
  for (int p = 0; p < count; ++p) copy[p] = a[p];
  for (int p = count; p < 8 * blocks; ++p) copy[p] = INT_MAX;
  // Unrolled, so that the vectors stay in registers.
  __m256i numbers[blocks];
  __m256i below[blocks];
#pragma GCC unroll 8
  for (int b = 0; b < blocks; ++b) {
    numbers[b] = _mm256_load_si256(reinterpret_cast<const __m256i*>(copy + 8 * b));
    below[b] = _mm256_setzero_si256();
  }
  for (int q = 0; q < count; ++q) {
    const __m256i number = _mm256_set1_epi32(copy[q]);
#pragma GCC unroll 8
    for (int b = 0; b < blocks; ++b) below[b] = _mm256_sub_epi32(below[b], _mm256_cmpgt_epi32(numbers[b], number));
  }
  alignas(32) int rank[8 * blocks];
#pragma GCC unroll 8
  for (int b = 0; b < blocks; ++b) _mm256_store_si256(reinterpret_cast<__m256i*>(rank + 8 * b), below[b]);
  for (int p = 0; p < count; ++p) a[rank[p]] = copy[p];
}

constexpr void (*rank_sorts[rank_sort_limit / 8])(int*, int) = {
    sort_atoms_by_rank<1>, sort_atoms_by_rank<2>, sort_atoms_by_rank<3>, sort_atoms_by_rank<4>,
    sort_atoms_by_rank<5>, sort_atoms_by_rank<6>, sort_atoms_by_rank<7>, sort_atoms_by_rank<8>};

}  // namespace

void sort_atoms(int* a, int count) {
  if (vector_scan && count > 0 && count <= rank_sort_limit)
    rank_sorts[(count - 1) / 8](a, count);
  else
    sort_atoms_plain(a, count);
}

int CellGrid::cell_index(const double (&folded)[3]) const {
  int a[3];
  for (int m = 0; m < 3; ++m) a[m] = axis_cell(axis_coordinate(folded[m], sim.box[m] / 2.0, scale_[m]), n_[m]);
  return a[0] + n_[0] * (a[1] + n_[1] * a[2]);
}

bool CellGrid::bin(double reach, const bool (&take_type)[NTYPES + 1]) {
  tilted_ = false;
  if (cell_tilted()) return bin_tilted(reach, take_type);
  const double reach_length = reach * reach_margin;
  long long total = 1;
  int uncut_axes = 0;
  for (int m = 0; m < 3; ++m) {
    // A zero reach (only coincident atoms qualify) asks for the finest grid allowed.
    const double fit = reach_length > 0.0 ? std::floor(sim.box[m] / reach_length) : max_cells;
    if (fit < 3.0) {
      n_[m] = 1;
      span_[m] = 0;
      wrap_[m] = BranchFreeImage(sim.box[m]).wrap();
      ++uncut_axes;
      continue;
    }
    const double finer = fit * cell_span[m];
    n_[m] = finer < max_cells ? static_cast<int>(finer) : max_cells;
    span_[m] = cell_span[m];
    wrap_[m] = HUGE_VAL;
    total *= n_[m];
  }
  if (uncut_axes == 3) {
    n_[0] = n_[1] = n_[2] = 0;
    return false;
  }
  uncut_ = uncut_axes > 0;
  // A huge box: enlarge the cells along the finest axis until the grid fits.
  while (total > max_cells) {
    int m = 0;
    if (n_[1] > n_[m]) m = 1;
    if (n_[2] > n_[m]) m = 2;
    const int smaller = n_[m] - (n_[m] / 8 > 1 ? n_[m] / 8 : 1);
    total = total / n_[m] * smaller;
    n_[m] = smaller;
  }
  for (int m = 0; m < 3; ++m) {
    scale_[m] = n_[m] / sim.box[m];
    length_[m] = sim.box[m] / n_[m];
  }
  reach_sq_ = reach_length * reach_length;

  // The cell of every atom on the threads (each reads the positions the
  // integrator's loops left in its cache), then a counting sort by cell on
  // one: filling in increasing atom order keeps every cell sorted.
  const int np = sim.np;
  bool folded = true;
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) reduction(&& : folded) \
    if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i) {
    if (!take_type[sim.atom_type[i]]) {
      cell_of_[i] = -1;
      continue;
    }
    double r[3];
    for (int m = 0; m < 3; ++m) {
      r[m] = fold(sim.position[m][i], sim.box[m]);
      folded = folded && r[m] == sim.position[m][i];
    }
    cell_of_[i] = cell_index(r);
  }
  folded_ = folded;
  sort_into_cells();
  return true;
}

void CellGrid::sort_into_cells() {
  const int cell_count = n_[0] * n_[1] * n_[2];
  const int np = sim.np;
  for (int c = 0; c <= cell_count; ++c) cell_start_[c] = 0;
  for (int i = 1; i <= np; ++i)
    if (cell_of_[i] >= 0) ++cell_start_[cell_of_[i] + 1];
  for (int c = 1; c <= cell_count; ++c) cell_start_[c] += cell_start_[c - 1];
  for (int c = 0; c < cell_count; ++c) fill[c] = cell_start_[c];
  for (int i = 1; i <= np; ++i)
    if (cell_of_[i] >= 0) cell_atoms_[fill[cell_of_[i]]++] = i;
  const int binned = cell_start_[cell_count];
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) if (binned >= parallel_atoms)
  for (int p = 0; p < binned; ++p)
    for (int m = 0; m < 3; ++m) cell_r_[m][p] = sim.position[m][cell_atoms_[p]];
}

int CellGrid::tilted_cell_index(const double (&r)[3]) const {
  double folded[3] = {r[0], r[1], r[2]};
  cell_.fold(folded[0], folded[1], folded[2]);
  double s[3];
  cell_.fractional(folded[0], folded[1], folded[2], s);
  int a[3];
  for (int m = 0; m < 3; ++m) a[m] = axis_cell((s[m] + 0.5) * n_[m], n_[m]);
  return a[0] + n_[0] * (a[1] + n_[1] * a[2]);
}

bool CellGrid::bin_tilted(double reach, const bool (&take_type)[NTYPES + 1]) {
  const double reach_length = reach * reach_margin;
  double width[3];
  perpendicular_widths(sim.box, sim.tilt, width);
  long long total = 1;
  int thin = 0;
  for (int m = 0; m < 3; ++m) {
    const double fit = reach_length > 0.0 ? std::floor(width[m] / reach_length) : max_cells;
    n_[m] = fit < 1.0 ? 1 : (fit < max_cells ? static_cast<int>(fit) : max_cells);
    // Fewer than three slices: every slice along the vector is searched.
    span_[m] = fit < 3.0 ? 0 : 1;
    thin += fit < 3.0;
    total *= n_[m];
  }
  if (thin == 3) {
    n_[0] = n_[1] = n_[2] = 0;
    return false;
  }
  while (total > max_cells) {
    int m = 0;
    if (n_[1] > n_[m]) m = 1;
    if (n_[2] > n_[m]) m = 2;
    const int smaller = n_[m] - (n_[m] / 8 > 1 ? n_[m] / 8 : 1);
    total = total / n_[m] * smaller;
    n_[m] = smaller;
  }
  tilted_ = true;
  uncut_ = false;
  folded_ = false;
  cell_ = TiltedImage();
  reach_sq_ = reach_length * reach_length;
  const int np = sim.np;
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i) {
    if (!take_type[sim.atom_type[i]]) {
      cell_of_[i] = -1;
      continue;
    }
    const double r[3] = {sim.position[0][i], sim.position[1][i], sim.position[2][i]};
    cell_of_[i] = tilted_cell_index(r);
  }
  sort_into_cells();
  return true;
}

// The cells around `cell`: along a vector of three slices or more the slice
// of the atom and its two neighbours, along a thinner one every slice (each
// once); each candidate by the minimum image of the tilted cell.
int CellGrid::reach_tilted(const double (&ri)[3], int cell, int after, Reached& found) const {
  const int a[3] = {cell % n_[0], (cell / n_[0]) % n_[1], cell / (n_[0] * n_[1])};
  int first[3], last[3];
  for (int m = 0; m < 3; ++m) {
    first[m] = span_[m] == 0 ? -a[m] : -1;
    last[m] = span_[m] == 0 ? n_[m] - 1 - a[m] : 1;
  }
  int count = 0;
  for (int dz = first[2]; dz <= last[2]; ++dz) {
    const int cz = wrapped(a[2] + dz, n_[2]);
    for (int dy = first[1]; dy <= last[1]; ++dy) {
      const int cy = wrapped(a[1] + dy, n_[1]);
      for (int dx = first[0]; dx <= last[0]; ++dx) {
        const int c = wrapped(a[0] + dx, n_[0]) + n_[0] * (cy + n_[1] * cz);
        for (int p = cell_start_[c]; p < cell_start_[c + 1]; ++p) {
          double sx = ri[0] - cell_r_[0][p];
          double sy = ri[1] - cell_r_[1][p];
          double sz = ri[2] - cell_r_[2][p];
          cell_.image(sx, sy, sz);
          const double r_sq = (sx * sx + sy * sy) + sz * sz;
          const int j = cell_atoms_[p];
          found.atom[count] = j;
          found.r_sq[count] = r_sq;
          count += (r_sq <= reach_sq_) & (j > after);
        }
      }
    }
  }
  return count;
}

const Reached& CellGrid::within_reach(int i, int after, int& count) const {
  const double ri[3] = {sim.position[0][i], sim.position[1][i], sim.position[2][i]};
  int cell = cell_of_[i];
  if (tilted_) {
    count = reach_tilted(ri, cell >= 0 ? cell : tilted_cell_index(ri), after, reached_atoms);
    return reached_atoms;
  }
  bool by_cell = folded_;
  if (cell < 0) {
    double folded[3];
    for (int m = 0; m < 3; ++m) {
      folded[m] = fold(ri[m], sim.box[m]);
      by_cell = by_cell && folded[m] == ri[m];
    }
    cell = cell_index(folded);
  }
  if (!by_cell) {
    count = reach_by_images(ri, cell, after, reached_atoms);
    return reached_atoms;
  }
  CellRun runs[max_runs];
  const int run_count = runs_within_reach(ri, runs);
  const RunScan scan{cell_r_[0],
                     cell_r_[1],
                     cell_r_[2],
                     cell_atoms_,
                     reach_sq_,
                     after,
                     {sim.box[0], sim.box[1], sim.box[2]},
                     {wrap_[0], wrap_[1], wrap_[2]}};
  if (uncut_)
    count = vector_scan ? scan_runs_avx2<true>(scan, ri, runs, run_count, reached_atoms)
                        : scan_runs_plain<true>(scan, ri, runs, run_count, reached_atoms);
  else
    count = vector_scan ? scan_runs_avx2<false>(scan, ri, runs, run_count, reached_atoms)
                        : scan_runs_plain<false>(scan, ri, runs, run_count, reached_atoms);
  return reached_atoms;
}

// Atom i folded in the box: the cells whose box comes within reach of it, as
// runs of consecutive cells along x, each with one image.
int CellGrid::runs_within_reach(const double (&ri)[3], CellRun (&runs)[max_runs]) const {
  constexpr int widest = std::max({cell_span[0], cell_span[1], cell_span[2]});
  int a[3];
  double gap_sq[3][2 * widest + 1];  // to the cells d = -span .. span away, at index d + span
  for (int m = 0; m < 3; ++m) {
    const int span = span_[m];
    const double u = axis_coordinate(ri[m], sim.box[m] / 2.0, scale_[m]);
    a[m] = axis_cell(u, n_[m]);
    const double inside = u - a[m];  // cells from the lower face of its cell
    gap_sq[m][span] = 0.0;
    for (int d = 1; d <= span; ++d) {
      const double ahead = std::max(d - inside - gap_slack, 0.0) * length_[m];
      const double behind = std::max(inside + (d - 1) - gap_slack, 0.0) * length_[m];
      gap_sq[m][span + d] = ahead * ahead;
      gap_sq[m][span - d] = behind * behind;
    }
  }
  const double* gap_x = gap_sq[0] + span_[0];
  int run_count = 0;
  for (int dz = -span_[2]; dz <= span_[2]; ++dz) {
    const double gz = gap_sq[2][dz + span_[2]];
    if (gz > reach_sq_) continue;
    const int uz = a[2] + dz;  // unwrapped
    const int cz = wrapped(uz, n_[2]);
    const double shift_z = image_shift(uz, n_[2], sim.box[2]);
    for (int dy = -span_[1]; dy <= span_[1]; ++dy) {
      const double gyz = gap_sq[1][dy + span_[1]] + gz;
      if (gyz > reach_sq_) continue;
      const int uy = a[1] + dy;
      const int cy = wrapped(uy, n_[1]);
      const double shift_y = image_shift(uy, n_[1], sim.box[1]);
      // The gaps grow away from the atom's cell: count the cells within reach.
      int first = a[0];
      int last = a[0];
      for (int d = 1; d <= span_[0]; ++d) {
        first -= gap_x[-d] + gyz <= reach_sq_;
        last += gap_x[d] + gyz <= reach_sq_;
      }
      // Cells first .. last along x; at most one end wraps around the box.
      const int row = n_[0] * (cy + n_[1] * cz);
      if (first < 0) {
        runs[run_count++] = {cell_start_[row + first + n_[0]], cell_start_[row + n_[0]], {-sim.box[0], shift_y, shift_z}};
        first = 0;
      }
      if (last >= n_[0]) {
        runs[run_count++] = {cell_start_[row], cell_start_[row + last - n_[0] + 1], {sim.box[0], shift_y, shift_z}};
        last = n_[0] - 1;
      }
      runs[run_count++] = {cell_start_[row + first], cell_start_[row + last + 1], {0.0, shift_y, shift_z}};
    }
  }
  return run_count;
}

// Atom i or some binned atom outside the box: every cell within the span of
// the cell of atom i, each separation by minimum_image.
int CellGrid::reach_by_images(const double (&ri)[3], int cell, int after, Reached& found) const {
  const MinimumImage image;
  const int a[3] = {cell % n_[0], (cell / n_[0]) % n_[1], cell / (n_[0] * n_[1])};
  int count = 0;
  for (int dz = -span_[2]; dz <= span_[2]; ++dz) {
    const int cz = wrapped(a[2] + dz, n_[2]);
    for (int dy = -span_[1]; dy <= span_[1]; ++dy) {
      const int cy = wrapped(a[1] + dy, n_[1]);
      for (int dx = -span_[0]; dx <= span_[0]; ++dx) {
        const int c = wrapped(a[0] + dx, n_[0]) + n_[0] * (cy + n_[1] * cz);
        for (int p = cell_start_[c]; p < cell_start_[c + 1]; ++p) {
          const double sx = minimum_image(ri[0] - cell_r_[0][p], image.box[0], image.inner[0]);
          const double sy = minimum_image(ri[1] - cell_r_[1][p], image.box[1], image.inner[1]);
          const double sz = minimum_image(ri[2] - cell_r_[2][p], image.box[2], image.inner[2]);
          const double r_sq = (sx * sx + sy * sy) + sz * sz;
          const int j = cell_atoms_[p];
          found.atom[count] = j;
          found.r_sq[count] = r_sq;
          count += (r_sq <= reach_sq_) & (j > after);
        }
      }
    }
  }
  return count;
}

}  // namespace covmd
