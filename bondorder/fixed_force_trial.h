// A trial of the many-body forces summed in fixed point (parallel/fixed_sum.h),
// built only with -DCOVMD_FIXED_SUM_TRIAL=ON, for the benchmark that sets it
// against the ordered replay of force_log.h in one process.
//
// With a mode other than `off`, run_units runs the units of the term on the
// ranges of the replay (ForceLog::next_ranges) and every pair force goes into
// ForceSum accumulators, three per atom, instead of the replay's log:
//   per_thread  each thread its own accumulators for every atom, cleared
//               before the units; after them each thread merges those of its
//               range of atoms over all threads
//   per_unit    as per_thread, but each unit first sums its own
//               contributions to each atom it touches in doubles, in the
//               order the unit makes them (the same on any thread), and adds
//               those sums once per atom at the end of the unit
//   unit_double on one thread, per_unit's sums of each unit added to the
//               forces in doubles, unit after unit: what the scratch costs
//               without the fixed point (not for more threads)
//   per_unit_split  as per_unit, but the two-word sums held as two
//               independent 64-bit integers per component, the term rounded
//               to 2^-16 and its rest rounded to 2^-64 (the same bits at the
//               end as long as neither overflows, which needs fewer than 2^16
//               terms of the largest size; not checked here), the three
//               components of an atom added at once in AVX2 lanes
//   border_log  on one thread, the serial sums with the contributions to the
//               atoms that the last cut_count found receiving from across the
//               cut logged with their serial keys, then sorted by atom (keys
//               stay in order) and added: what a rank pays to merge its own
//               contributions to its border atoms with those of its
//               neighbours in serial order, without the neighbours' records
//   cut_count   no forces: on one thread, the contributions that units on one
//               side of the planes x = 0 and x = L/2 make to atoms on the
//               other, and the atoms that receive them (into `cut`), as a cut
//               between two sub-domains would send them
//   atomic      one accumulator per atom component for all threads, each
//               term added with two atomic additions (low word, then the high
//               word with the carry of the low one)
// Then each atom's force before the term is added as one more term and the
// sum rounded to a double. The energies are summed as in the replay (done()).
// The result does not depend on the thread count or the ranges; it differs
// from the serial sum in the last bits. x86-64 only; per_unit_split needs AVX2.
#pragma once

#if !defined(__x86_64__)
#error "the fixed-point trial is written for x86-64"
#endif

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <memory>
#include <vector>

#include "bondorder/neighbor_list.h"
#include "core/common_n.h"
#include "parallel/fixed_sum.h"

namespace covmd {

struct UnitFixedForces;
struct UnitScratch;

struct FixedTrial {
  enum Mode { off, per_thread, atomic, per_unit, cut_count, unit_double, border_log, per_unit_split };
  Mode mode = off;
  struct Atom {
    ForceSum c[3];
  };
  std::vector<std::vector<Atom>> own;  // [thread][atom]
  struct alignas(64) SplitAtom {
    std::int64_t high[4];  // units of 2^-16: x, y, z, unused
    std::int64_t low[4];   // units of 2^-64
  };
  std::vector<std::vector<SplitAtom>> split;  // [thread][atom]
  std::vector<Atom> shared;            // [atom]
  std::vector<std::vector<unsigned>> stamps;  // [thread][atom], per_unit
  std::vector<std::vector<int>> slots;
  std::vector<std::unique_ptr<UnitScratch>> units;
  bool overflow = false;
  struct Cut {
    long records = 0;  // contributions across the planes
    int atoms = 0;     // atoms that receive them
  } cut;
  std::vector<char> border;  // [atom]: receives from across the cut
  struct Record {
    std::uint64_t key;
    int atom;
    double d[3];
  };
  std::vector<Record> log, sorted;
  std::vector<int> first;  // [atom + 1]: counting sort
};

inline FixedTrial fixed_trial;

// Adds each pair force into the thread's own accumulators.
struct OwnFixedForces {
  FixedTrial::Atom* f;
  bool ok = true;
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    for (int c = 0; c < 3; ++c) {
      // A branch, not ok &= ...: the flag lives in memory, and a chain of
      // read-modify-writes through it would order every addition.
      const bool taken = f[a].c[c].add(d[c]) & f[b].c[c].add(-d[c]);
      if (!taken) [[unlikely]]
        ok = false;
    }
  }
};

// The same into accumulators all threads share, atomically.
struct AtomicFixedForces {
  FixedTrial::Atom* f;
  bool ok = true;
  [[gnu::always_inline]] void add(ForceSum& to, double x) {
    ForceSum term;
    if (!term.add(x)) [[unlikely]]
      ok = false;
    std::uint64_t* w = to.words_data();
    const std::uint64_t* t = term.words_data();
    const std::uint64_t low = std::atomic_ref<std::uint64_t>(w[0]).fetch_add(t[0], std::memory_order_relaxed);
    const std::uint64_t carry = low + t[0] < low;
    std::atomic_ref<std::uint64_t>(w[1]).fetch_add(t[1] + carry, std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    for (int c = 0; c < 3; ++c) {
      add(f[a].c[c], d[c]);
      add(f[b].c[c], -d[c]);
    }
  }
};

// The contributions of one unit in doubles, per touched atom, then added to
// the thread's accumulators.
struct UnitFixedForces {
  static constexpr int capacity = 512;
  FixedTrial::Atom* f;
  unsigned* stamp;  // [atom]: the unit whose slot `slot[atom]` holds
  int* slot;
  unsigned unit = 0;
  int count = 0;
  int atom[capacity];
  double sum[capacity][3];
  bool ok = true;

  [[gnu::always_inline]] void add(int a, double x, double y, double z) {
    if (stamp[a] != unit) {
      if (count == capacity) flush();
      stamp[a] = unit;
      slot[a] = count;
      atom[count] = a;
      sum[count][0] = x;
      sum[count][1] = y;
      sum[count][2] = z;
      ++count;
      return;
    }
    double* s = sum[slot[a]];
    s[0] += x;
    s[1] += y;
    s[2] += z;
  }
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    add(a, d[0], d[1], d[2]);
    add(b, -d[0], -d[1], -d[2]);
  }
  FixedTrial::SplitAtom* split = nullptr;
  [[gnu::target("avx2")]] void flush_split() {
    const __m256d coarse = _mm256_set1_pd(0x1.8p52 * 0x1p-16);
    const __m256d fine = _mm256_set1_pd(0x1.8p52 * 0x1p-64);
    const __m256i coarse_bits = _mm256_castpd_si256(coarse);
    const __m256i fine_bits = _mm256_castpd_si256(fine);
    for (int k = 0; k < count; ++k) {
      const __m256d x = _mm256_set_pd(0.0, sum[k][2], sum[k][1], sum[k][0]);
      const __m256d shifted = _mm256_add_pd(x, coarse);
      const __m256d rest = _mm256_add_pd(_mm256_sub_pd(x, _mm256_sub_pd(shifted, coarse)), fine);
      FixedTrial::SplitAtom& to = split[atom[k]];
      __m256i* high = reinterpret_cast<__m256i*>(to.high);
      __m256i* low = reinterpret_cast<__m256i*>(to.low);
      _mm256_store_si256(high, _mm256_add_epi64(_mm256_load_si256(high),
                                                _mm256_sub_epi64(_mm256_castpd_si256(shifted), coarse_bits)));
      _mm256_store_si256(low, _mm256_add_epi64(_mm256_load_si256(low),
                                               _mm256_sub_epi64(_mm256_castpd_si256(rest), fine_bits)));
    }
  }

  // Ends a unit (or a full scratch: the point depends on the unit alone).
  void flush() {
    if (split != nullptr) {
      // The limit of the terms, as ForceSum checks it.
      for (int k = 0; k < count; ++k)
        for (int c = 0; c < 3; ++c)
          if (!(std::fabs(sum[k][c]) < 0x1p31)) ok = false;
      flush_split();
      count = 0;
      ++unit;
      return;
    }
    if (f == nullptr) {
      for (int k = 0; k < count; ++k)
        for (int c = 0; c < 3; ++c) sim.atom_force[c][atom[k]] += sum[k][c];
      count = 0;
      ++unit;
      return;
    }
    bool taken = true;
    for (int k = 0; k < count; ++k)
      for (int c = 0; c < 3; ++c) taken &= f[atom[k]].c[c].add(sum[k][c]);
    if (!taken) ok = false;
    count = 0;
    ++unit;
  }
};

// Counts the contributions of unit `unit` to atoms on the other side.
struct CutCounter {
  std::vector<char> side;
  std::vector<char> reached;
  int unit = 0;
  long records = 0;
  void add(int a) {
    if (side[a] != side[unit]) {
      ++records;
      reached[a] = 1;
    }
  }
  void pair(int a, int b, const double (&)[3], const double (&)[3]) {
    add(a);
    add(b);
  }
};

struct UnitScratch {
  UnitFixedForces forces;
};

// The unit scratch of thread t, its stamps cleared for atoms 0..np.
inline void prepare_unit_scratch(FixedTrial& trial, int t, int np) {
  if (!trial.units[t]) trial.units[t] = std::make_unique<UnitScratch>();
  trial.stamps[t].assign(np + 1, ~0u);
  trial.slots[t].resize(np + 1);
}

// Units first .. last - 1, one at a time, through the unit scratch of thread
// t, each flushed into f or into split (the other one null); false when a
// term was out of range.
template <class Body>
bool run_fixed_units(FixedTrial& trial, int t, FixedTrial::Atom* f, FixedTrial::SplitAtom* split, int first,
                     int last, Body& body) {
  UnitFixedForces& forces = trial.units[t]->forces;
  forces.f = f;
  forces.split = split;
  forces.stamp = trial.stamps[t].data();
  forces.slot = trial.slots[t].data();
  forces.unit = 0;
  forces.count = 0;
  forces.ok = true;
  for (int u = first; u < last; ++u) {
    body(u, u + 1, forces);
    forces.flush();
  }
  forces.split = nullptr;
  return forces.ok;
}

// The serial sums, logging the contributions to border atoms with their keys.
struct BorderLogForces {
  const char* border;
  FixedTrial::Record* log;
  long count = 0;
  std::uint64_t key = 0;
  [[gnu::always_inline]] void add(int a, double x, double y, double z) {
    if (border[a]) {
      log[count++] = {key, a, {x, y, z}};
    } else {
      unit_forces[a][0] += x;
      unit_forces[a][1] += y;
      unit_forces[a][2] += z;
    }
    ++key;
  }
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    add(a, d[0], d[1], d[2]);
    add(b, -d[0], -d[1], -d[2]);
  }
};

template <class Body, class Done>
void run_units_fixed(int count, int reach, Body&& body, Done&& done) {
  FixedTrial& trial = fixed_trial;
  const int* begin;
  const int threads = force_log.next_ranges(count, reach, begin);
  const int np = sim.np;
  if (trial.mode == FixedTrial::per_unit_split && !__builtin_cpu_supports("avx2")) {
    trial.mode = FixedTrial::per_unit;
    run_units_fixed(count, reach, body, done);
    trial.mode = FixedTrial::per_unit_split;
    return;
  }
  if (trial.mode == FixedTrial::cut_count) {
    CutCounter counter;
    counter.side.resize(np + 1);
    counter.reached.assign(np + 1, 0);
    for (int a = 1; a <= np; ++a) {
      const double x = sim.position[0][a] - sim.box[0] * std::floor(sim.position[0][a] / sim.box[0]);
      counter.side[a] = x < 0.5 * sim.box[0];
    }
    for (int u = 0; u < count; ++u) {
      counter.unit = u + 1;
      body(u, u + 1, counter);
    }
    trial.cut = {counter.records, 0};
    for (int a = 1; a <= np; ++a) trial.cut.atoms += counter.reached[a];
    trial.border = counter.reached;
    done();
    return;
  }
  if (trial.mode == FixedTrial::border_log) {
    const std::size_t capacity = 64 * static_cast<std::size_t>(np);
    if (trial.log.size() < capacity) {
      trial.log.resize(capacity);
      trial.sorted.resize(capacity);
    }
    trial.first.assign(np + 2, 0);
    load_unit_forces();
    BorderLogForces forces{trial.border.data(), trial.log.data()};
    body(0, count, forces);
    // By atom, each atom's records in the order written (by key).
    for (long k = 0; k < forces.count; ++k) ++trial.first[trial.log[k].atom + 1];
    for (int a = 1; a <= np + 1; ++a) trial.first[a] += trial.first[a - 1];
    for (long k = 0; k < forces.count; ++k) trial.sorted[trial.first[trial.log[k].atom]++] = trial.log[k];
    for (long k = 0; k < forces.count; ++k) {
      const FixedTrial::Record& r = trial.sorted[k];
      for (int c = 0; c < 3; ++c) unit_forces[r.atom][c] += r.d[c];
    }
    store_unit_forces();
    done();
    return;
  }
  if (trial.mode == FixedTrial::unit_double) {
    if (trial.units.empty()) trial.units.resize(1);
    trial.stamps.resize(1);
    trial.slots.resize(1);
    prepare_unit_scratch(trial, 0, np);
    run_fixed_units(trial, 0, nullptr, nullptr, 0, count, body);
    done();
    return;
  }
  if (static_cast<int>(trial.own.size()) < threads) trial.own.resize(threads);
  if (static_cast<int>(trial.split.size()) < threads) trial.split.resize(threads);
  if ((trial.mode == FixedTrial::per_unit || trial.mode == FixedTrial::per_unit_split) &&
      static_cast<int>(trial.stamps.size()) < threads) {
    trial.stamps.resize(threads);
    trial.slots.resize(threads);
    trial.units.resize(threads);
  }
  if (trial.mode == FixedTrial::atomic) trial.shared.resize(np + 1);
  bool overflow = false;
#pragma omp parallel num_threads(threads) reduction(|| : overflow)
  {
    const int t = omp_get_thread_num();
    const int first = begin[t];
    const int last = begin[t + 1];
    if (trial.mode == FixedTrial::per_unit_split) {
      std::vector<FixedTrial::SplitAtom>& own = trial.split[t];
      own.assign(np + 1, FixedTrial::SplitAtom{});
      prepare_unit_scratch(trial, t, np);
#pragma omp barrier
      overflow = !run_fixed_units(trial, t, nullptr, own.data(), first - 1, last - 1, body);
#pragma omp barrier
      for (int a = first; a < last; ++a)
        for (int c = 0; c < 3; ++c) {
          std::int64_t high = 0, low = 0;
          for (int u = 0; u < threads; ++u) {
            high += trial.split[u][a].high[c];
            low += trial.split[u][a].low[c];
          }
          // high * 2^48 + low units of 2^-64, the words of a ForceSum.
          const auto units = static_cast<__int128>(high) * (static_cast<__int128>(1) << 48) + low;
          ForceSum s, part;
          part.words_data()[0] = static_cast<std::uint64_t>(units);
          part.words_data()[1] = static_cast<std::uint64_t>(static_cast<unsigned __int128>(units) >> 64);
          const bool ok = s.add(sim.atom_force[c][a]) & s.add(part);
          overflow = overflow || !ok;
          sim.atom_force[c][a] = s.value();
        }
    } else if (trial.mode == FixedTrial::per_thread || trial.mode == FixedTrial::per_unit) {
      std::vector<FixedTrial::Atom>& own = trial.own[t];
      own.assign(np + 1, FixedTrial::Atom{});
      if (trial.mode == FixedTrial::per_unit) prepare_unit_scratch(trial, t, np);
#pragma omp barrier
      if (trial.mode == FixedTrial::per_unit) {
        overflow = !run_fixed_units(trial, t, own.data(), nullptr, first - 1, last - 1, body);
      } else {
        OwnFixedForces forces{own.data()};
        body(first - 1, last - 1, forces);
        overflow = !forces.ok;
      }
#pragma omp barrier
      for (int a = first; a < last; ++a)
        for (int c = 0; c < 3; ++c) {
          ForceSum s;
          bool ok = s.add(sim.atom_force[c][a]);
          for (int u = 0; u < threads; ++u) ok &= s.add(trial.own[u][a].c[c]);
          overflow = overflow || !ok;
          sim.atom_force[c][a] = s.value();
        }
    } else {
      for (int a = first; a < last; ++a) trial.shared[a] = FixedTrial::Atom{};
#pragma omp barrier
      AtomicFixedForces forces{trial.shared.data()};
      body(first - 1, last - 1, forces);
      overflow = !forces.ok;
#pragma omp barrier
      for (int a = first; a < last; ++a)
        for (int c = 0; c < 3; ++c) {
          ForceSum s;
          const bool ok = s.add(sim.atom_force[c][a]) & s.add(trial.shared[a].c[c]);
          overflow = overflow || !ok;
          sim.atom_force[c][a] = s.value();
        }
    }
  }
  trial.overflow = trial.overflow || overflow;
  done();
}

}  // namespace covmd
