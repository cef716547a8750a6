/*
 * Turns the double sums of each work unit into fixed-point forces, adds them over the threads, and
 * writes the rounded result to sim.atom_force. A unit's rows reach the thread's accumulators
 * through end_unit, which carries low integers upwards at intervals. After all threads have
 * finished their units, merge empties the accumulators either straight into the forces or into
 * atom_sums_, from which store finishes the job. The order matters: start_thread comes before any
 * unit, and mark_refused after the last force is written. Between calls, rebalance adjusts the
 * stored ranges from the measured times.
 */
#include "bondorder/many_body_forces.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/team.h"

namespace covmd {

constinit ManyBodyForces many_body;

#if defined(__x86_64__)
bool split_with_avx2 = __builtin_cpu_supports("avx2");
#else
bool split_with_avx2 = false;
#endif

namespace {

// Adding 1.5 * 2^(52 - p) rounds a number below 2^(51 - p) to a multiple of
// 2^-p and leaves the multiple in the low bits (parallel/fixed_sum.h).
constexpr double coarse = 0x1.8p52 * 0x1p-16;
// What the coarse step leaves is at most 2^-17 in magnitude, well inside the 2^-13 this constant
// can take.
constexpr double fine = 0x1.8p52 * 0x1p-64;

// Copies the two's complement bits, low word first, so -1 sets every bit of both words.
ForceSum from_units(__int128 units) {
  ForceSum s;
  s.words_data()[0] = static_cast<std::uint64_t>(units);
  s.words_data()[1] = static_cast<std::uint64_t>(static_cast<unsigned __int128>(units) >> 64);
  return s;
}

// Both integers are read back as signed: high = 1 with low = -1 stands for 2^48 - 1 units.
__int128 units_of(const SplitForce& f, int c) {
  return static_cast<__int128>(static_cast<std::int64_t>(f.high[c])) * (static_cast<__int128>(1) << 48) +
         static_cast<std::int64_t>(f.low[c]);
}

// Atoms count from 1 and 0 means none refused, so a plain minimum would lose the first refusal.
int smaller_atom(int refused, int a) { return refused == 0 ? a : std::min(refused, a); }

// force becomes force + sum, rounded once (NaN when either is refused).
inline void store_one(ForceSum sum, double& force) {
  const bool ok = sum.add(force);
  force = ok ? sum.value() : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

int add_split_portable(const double (*sum)[4], const int* atom, int count, SplitForce* to, int& low, int& high) {
  const std::uint64_t coarse_bits = std::bit_cast<std::uint64_t>(coarse);
  const std::uint64_t fine_bits = std::bit_cast<std::uint64_t>(fine);
  int refused = 0;
  for (int k = 0; k < count; ++k) {
    low = std::min(low, atom[k]);
    high = std::max(high, atom[k]);
    SplitForce& f = to[atom[k]];
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
      const double x = sum[k][c];
      // The comparison is false for NaN, so NaN is refused along with infinities and large values.
      ok = ok && std::fabs(x) < largest_unit_force;
      const double shifted = x + coarse;
      // The order of operations is essential: reassociating them would cancel the rounding. For x
      // = 2^-16 + 2^-20, shifted - coarse is 2^-16 and the rest is 2^-20, so high grows by 1 and
      // low by 2^44.
      const double rest = (x - (shifted - coarse)) + fine;
      // Near the constant, neighbouring doubles are one unit apart and their bit patterns differ
      // by 1, so the difference of the patterns is the signed count of units, modulo 2^64.
      f.high[c] += std::bit_cast<std::uint64_t>(shifted) - coarse_bits;
      f.low[c] += std::bit_cast<std::uint64_t>(rest) - fine_bits;
    }
    if (!ok) [[unlikely]]
      refused = smaller_atom(refused, atom[k]);
  }
  return refused;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] int add_split_avx2(const double (*sum)[4], const int* atom, int count, SplitForce* to,
                                           int& low, int& high) {
  const __m256d coarse4 = _mm256_set1_pd(coarse);
  const __m256d fine4 = _mm256_set1_pd(fine);
  const __m256i coarse_bits = _mm256_castpd_si256(coarse4);
  const __m256i fine_bits = _mm256_castpd_si256(fine4);
  const __m256d limit = _mm256_set1_pd(largest_unit_force);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  int refused = 0;
  int lowest = low;
  int highest = high;
  for (int k = 0; k < count; ++k) {
    lowest = std::min(lowest, atom[k]);
    highest = std::max(highest, atom[k]);
    // The aligned load needs rows on 32-byte boundaries, which UnitSums::sum provides; SplitForce
    // likewise aligns high and low for the integer loads and stores.
    const __m256d x = _mm256_load_pd(sum[k]);
    // The unused lane holds 0, which passes.
    const int ok = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(x, magnitude), limit, _CMP_LT_OQ));
    if (ok != 0xf) [[unlikely]]
      refused = smaller_atom(refused, atom[k]);
    const __m256d shifted = _mm256_add_pd(x, coarse4);
    const __m256d rest = _mm256_add_pd(_mm256_sub_pd(x, _mm256_sub_pd(shifted, coarse4)), fine4);
    SplitForce& f = to[atom[k]];
    __m256i* high = reinterpret_cast<__m256i*>(f.high);
    __m256i* low = reinterpret_cast<__m256i*>(f.low);
    _mm256_store_si256(high, _mm256_add_epi64(_mm256_load_si256(high),
                                              _mm256_sub_epi64(_mm256_castpd_si256(shifted), coarse_bits)));
    _mm256_store_si256(low, _mm256_add_epi64(_mm256_load_si256(low),
                                             _mm256_sub_epi64(_mm256_castpd_si256(rest), fine_bits)));
  }
  low = lowest;
  high = highest;
  return refused;
}
#else
int add_split_avx2(const double (*sum)[4], const int* atom, int count, SplitForce* to, int& low, int& high) {
  return add_split_portable(sum, atom, count, to, low, high);
}
#endif

ForceSum split_value(const SplitForce& f, int c) { return from_units(units_of(f, c)); }

// Besides closing a unit, this is called by add when its rows are full and by start_thread with no
// rows, just to obtain a new stamp.
void UnitSums::end_unit() {
  if (count > 0) {
    const int refused = split_with_avx2 ? add_split_avx2(sum, atom, count, to, low_atom, high_atom)
                                        : add_split_portable(sum, atom, count, to, low_atom, high_atom);
    if (refused != 0) [[unlikely]]
      refused_atom = smaller_atom(refused_atom, refused);
    count = 0;
    // A flush adds at most 2^47 to a low integer, and a carry leaves less than 2^48, so 2^15
    // flushes reach at most 2^48 + 2^62, still below 2^63.
    if (++flushes == carry_interval) [[unlikely]]
      carry();
  }
  // A stamp never equals the unit to come: after 2^32 units they start again.
  if (++unit == 0) [[unlikely]] {
    // Clearing the table keeps stamps from the previous round from matching; 0 is left to cleared
    // rows, so counting resumes at 1.
    std::fill(rows, rows + npmax + 1, UnitRow{0, 0});
    unit = 1;
  }
}

void UnitSums::carry() {
  for (int a = low_atom; a <= high_atom; ++a) {
    SplitForce& f = to[a];
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
      // low = q * 2^48 + r with 0 <= r < 2^48; q goes to high, whose unit is 2^48 low units.
      const std::int64_t q = static_cast<std::int64_t>(f.low[c]) >> 48;
      // The shift rounds down for negative values too: low = -1 gives q = -1, low becomes 2^48 - 1
      // and high drops by 1, leaving the value at -1.
      f.low[c] -= static_cast<std::uint64_t>(q) << 48;
      f.high[c] += static_cast<std::uint64_t>(q);
      ok = ok && high_in_range(f.high[c]);
    }
    if (!ok) refused_atom = smaller_atom(refused_atom, a);
  }
  flushes = 0;
}

int ManyBodyForces::team_size(int np) { return std::min(team_threads(np), max_threads); }

// Returns the stored ranges of a term, reset to an even split when the thread or atom count
// changes. With 10 atoms and 3 threads the boundaries are 1, 4, 7, 11. Reaches of 3 and more share
// the last slot.
ManyBodyForces::Split& ManyBodyForces::term_split(int threads, int reach) {
  Split& last = splits_[std::min(reach, terms - 1)];
  if (last.threads != threads || last.np != sim.np) {
    last.threads = threads;
    last.np = sim.np;
    for (int t = 0; t <= threads; ++t)
      last.begin[t] = 1 + static_cast<int>(static_cast<long long>(sim.np) * t / threads);
  }
  return last;
}

// The pointer refers to member storage that rebalance may rewrite at the end of run_units, so ask
// again after a term.
int ManyBodyForces::next_ranges(int reach, const int*& begin) {
  const int threads = team_size(sim.np);
  if (threads <= 1) {
    whole_[0] = 1;
    whole_[1] = sim.np + 1;
    begin = whole_;
    return 1;
  }
  begin = term_split(threads, reach).begin;
  return threads;
}

// Reads the ranges just run from begin_ and writes those for the next call.
void ManyBodyForces::rebalance(int threads, int reach) {
  Split& next = splits_[std::min(reach, terms - 1)];
  double total = 0.0;
  for (int t = 0; t < threads; ++t) total += body_time_[t];
  if (!(total > 0.0)) return;
  // The time as a function of the atom, spread evenly over each range; the
  // boundary of range t where it reaches t / threads of the total.
  int s = 0;
  double before = 0.0;  // time of the ranges below s
  for (int t = 1; t < threads; ++t) {
    const double share = total * t / threads;
    while (s < threads - 1 && before + body_time_[s] < share) before += body_time_[s++];
    const double fraction = body_time_[s] > 0.0 ? (share - before) / body_time_[s] : 0.0;
    const double balanced = begin_[s] + fraction * (begin_[s + 1] - begin_[s]);
    // For 100 atoms split at 51 with times 3 and 1, half the total falls at 34.33; the midpoint
    // with 51 is 42.67, so the new boundary is 42.
    int boundary = static_cast<int>(0.5 * (begin_[t] + balanced));
    // Every range keeps at least one atom.
    boundary = std::max(boundary, next.begin[t - 1] + 1);
    boundary = std::min(boundary, sim.np + 1 - (threads - t));
    next.begin[t] = boundary;
  }
}

void ManyBodyForces::start_thread(int t) {
  UnitSums& s = scratch_[t];
  // Uses the atom range left by the previous call, so it must precede the resets below.
  if (!clean_ && s.high_atom >= s.low_atom)
    std::fill(thread_sums_[t] + s.low_atom, thread_sums_[t] + s.high_atom + 1, SplitForce{});
  s.to = thread_sums_[t];
  s.rows = rows_[t];
  // Rows left by a unit that threw are dropped here; otherwise end_unit below would flush them
  // into the cleared accumulators.
  s.count = 0;
  s.low_atom = npmax + 1;
  s.high_atom = 0;
  s.refused_atom = 0;
  s.flushes = 0;
  merge_refused_[t] = 0;
  s.end_unit();  // a fresh unit number
}

// Threads merge disjoint atom ranges, so they can read and clear each other's accumulators without
// locks, provided every thread has finished its units.
void ManyBodyForces::merge(int t, int threads, bool store_now) {
  const int first = begin_[t];
  const int last = begin_[t + 1];
  int refused = 0;
  for (int a = first; a < last; ++a) {
    __int128 units[3] = {};
    bool ok = true;
    for (int u = 0; u < threads; ++u) {
      const UnitSums& s = scratch_[u];
      // Outside its touched range a thread's accumulators are already zero.
      if (a < s.low_atom || a > s.high_atom) continue;
      SplitForce& f = thread_sums_[u][a];
      for (int c = 0; c < 3; ++c) {
        ok = ok && high_in_range(f.high[c]);
        units[c] += units_of(f, c);
      }
      f = SplitForce{};
    }
    if (!ok) [[unlikely]]
      refused = smaller_atom(refused, a);
    // Below 2^6 threads of high integers below 2^62 and low ones below 2^63:
    // no overflow of the 128 bits.
    if (store_now) {
      for (int c = 0; c < 3; ++c) store_one(from_units(units[c]), sim.atom_force[c][a]);
    } else {
      for (int c = 0; c < 3; ++c) (void)atom_sums_[a][c].add(from_units(units[c]));
    }
  }
  merge_refused_[t] = refused;
}

void ManyBodyForces::store(int first, int last) {
  for (int a = first; a < last; ++a)
    for (int c = 0; c < 3; ++c) {
      store_one(atom_sums_[a][c], sim.atom_force[c][a]);
      // Merge adds into these sums rather than assigning them, so they must be zero before the
      // next term.
      atom_sums_[a][c] = ForceSum{};
    }
}

// Taking the smallest atom over both kinds of refusal makes the choice independent of thread
// order. NaN in the x component alone marks the atom.
void ManyBodyForces::mark_refused(int threads) {
  int refused = 0;
  for (int t = 0; t < threads; ++t) {
    if (scratch_[t].refused_atom != 0) refused = smaller_atom(refused, scratch_[t].refused_atom);
    if (merge_refused_[t] != 0) refused = smaller_atom(refused, merge_refused_[t]);
  }
  if (refused != 0) sim.atom_force[0][refused] = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace covmd
