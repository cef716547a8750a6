// Parallel evaluation of the many-body terms with forces summed in the serial
// order.
//
// A term is a loop over work units (the atoms 1..np, in order) whose forces
// are pair forces: a vector added to one atom and subtracted from another.
// Floating-point sums depend on their order, so every component of every
// atom must receive its contributions in exactly the order of the serial
// loop, whatever the number of threads.
//
// With one thread `run_units` runs the units in order and applies each force
// at once. With T threads, thread t runs the t-th of T contiguous ranges of
// units, in order, so the serial order of all contributions is the order of
// thread 0's, then thread 1's, and so on. Any split keeps that order, so the
// ranges follow the cost: each call moves the boundaries halfway towards
// those that would have given every thread the same time in the last call
// of the same term (keyed by its reach). A unit touches only atoms within
// `reach` steps of it along the neighbour list. The first thread whose range
// reaches an atom adds its contributions to that atom directly: they come
// first in the serial order (thread 0 is the first to reach every atom it
// touches and adds all of its own at once, with no route to look up). Any
// other thread appends its contribution to a bucket of its log, one bucket
// per range of atoms (the same ranges as the units). When the threads are
// done, thread d applies the buckets of its range, those of thread 0, 1, ...,
// T-1 in turn, each in the order written: for every atom the serial order
// again, with the T ranges replayed at once.
//
// The buckets are chains of fixed-size chunks taken from one pool as they
// fill. Each thread first takes the chunks of its own share of the pool, the
// same on every call, so the lines it writes were last read by the replay of
// its own records rather than by any thread; then chunks of a part common to
// all threads.
//
// Which range first reaches an atom follows from the smallest atom number
// within `reach` steps of it; a term keeps those numbers while the list keeps
// its layout (bl.layout_key), so a call on an unchanged list only maps them to
// its ranges.
//
// During run_units the forces are summed in an atom-major copy of
// sim.atom_force (x, y, z of an atom side by side), copied back at the end.
// When the pool is used up, or a unit stops with an error, the forces of the
// call are reset and the units run again on one thread: the result stays
// exact, and an error is the one the serial loop meets first. Everything is
// static; nothing is allocated.
//
// Energies are not logged: a term stores them per list entry and sums them in
// list order once its units are done (in run_units, on thread 0 while the
// others replay). A call that tallies the virial (core/tally.h) runs the
// units one at a time through a sink that also sums the virial of each pair
// force, stores each unit's sum and adds them in unit order at the end, on
// any number of threads.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bondorder/neighbor_list.h"
#include "core/common_n.h"
#include "core/tally.h"

namespace covmd {

// The forces while run_units runs, atom-major.
extern double unit_forces[npmax + 1][3];

// Applies each pair force as it comes: d on a and -d on b, whose separation
// is r = r_a - r_b. Written out: the compiler keeps a loop over c.
struct DirectForces {
  void pair(int a, int b, const double (&d)[3], const double (&)[3]) const {
    unit_forces[a][0] += d[0];
    unit_forces[a][1] += d[1];
    unit_forces[a][2] += d[2];
    unit_forces[b][0] -= d[0];
    unit_forces[b][1] -= d[1];
    unit_forces[b][2] -= d[2];
  }
};

// Passes each pair force on to `sink` and sums its virial, r (x) d.
template <class Sink>
struct VirialSink {
  Sink& sink;
  double w[3][3] = {};
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&r)[3]) {
    sink.pair(a, b, d, r);
    add_outer(w, r[0], r[1], r[2], d[0], d[1], d[2]);
  }
};

// body over the units first .. last - 1 one at a time, the virial of unit u
// into unit_virial[u + 1]; with tally.virial_on, else body(first, last, sink).
template <class Body, class Sink>
void run_body(Body& body, int first, int last, Sink& sink) {
  if (!tally.virial_on) {
    body(first, last, sink);
    return;
  }
  for (int u = first; u < last; ++u) {
    VirialSink<Sink> tallied{sink};
    body(u, u + 1, tallied);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) unit_virial[u + 1][a][b] = tallied.w[a][b];
  }
}

// One logged contribution: d added to atom a (a pair force's share of its
// second atom is logged negated: x - y is x + (-y) to the bit).
struct AtomForce {
  int a;
  double d[3];
};

// Who sums the contributions to an atom: thread `direct` adds its own at
// once, every other thread logs them for the replay of range `range`.
struct AtomRoute {
  int direct;
  int range;
};

// One source thread's records for one destination range: a chain of chunks,
// filled up to `next` in the last.
struct Bucket {
  AtomForce* next;
  AtomForce* end;
  int head;  // first chunk, -1 while empty
  int tail;  // last chunk
};

// A thread's own chunks: next .. end - 1.
struct OwnChunks {
  int next;
  int end;
};

// Records for all threads together, in chunks: the first half shared out
// between the threads, the second half taken in any order by any thread;
// only the chunks in use are ever touched.
struct RecordPool {
  static constexpr int chunk = 256;
  static constexpr int chunks = static_cast<int>(16LL * nlmax / chunk);
  static constexpr int own_chunks = chunks / 2;

  // Thread t's share of the first half on `threads` threads.
  static OwnChunks share(int t, int threads);
  // Gives the bucket a further chunk, from `own` while it lasts: false when
  // none is left.
  bool extend(Bucket& bucket, OwnChunks& own);
  // Closes a bucket after its last record.
  void close(const Bucket& bucket);
  // Adds the records of a bucket to unit_forces, in order.
  void apply(const Bucket& bucket) const;

  AtomForce records[static_cast<long long>(chunks) * chunk];
  int next_chunk[chunks];
  int fill[chunks];
  std::atomic<int> taken{0};  // chunks of the second half handed out
};

// A thread's sink: its first-reached atoms directly, the others into its
// buckets; `full` once the pool ran out. Inlined by force: the compiler
// would otherwise call it from the C/H bond loops, which made the MD step of
// diamond 3-5 % slower on 4 and 8 threads.
struct SharedForces {
  RecordPool* pool;
  const AtomRoute* route;
  Bucket* buckets;  // by destination range
  int thread;
  OwnChunks own;
  bool full = false;

  [[gnu::always_inline]] void add(int a, double x, double y, double z) {
    const AtomRoute to = route[a];
    if (to.direct == thread) {
      unit_forces[a][0] += x;
      unit_forces[a][1] += y;
      unit_forces[a][2] += z;
      return;
    }
    Bucket& bucket = buckets[to.range];
    if (bucket.next == bucket.end && !extend(bucket)) return;
    *bucket.next++ = {a, {x, y, z}};
  }
  bool extend(Bucket& bucket) {
    if (!full) full = !pool->extend(bucket, own);
    return !full;
  }
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    add(a, d[0], d[1], d[2]);
    add(b, -d[0], -d[1], -d[2]);
  }
};

class ForceLog {
 public:
  static constexpr int max_threads = 256;

  // Calls body(first, last, forces) for the units first .. last - 1 of
  // 0 .. count - 1 (unit u is atom u + 1), where forces.pair(a, b, d) is how
  // the body adds a pair force and every atom it touches is within `reach`
  // list steps (at least 1) of the unit's atom; the effect on sim.atom_force
  // is that of body(0, count, direct). Then done() once, which must not
  // throw: with T threads on one of them while the others replay their
  // records.
  template <class Body, class Done>
  void run_units(int count, int reach, Body&& body, Done&& done);
  template <class Body>
  void run_units(int count, int reach, Body&& body) {
    run_units(count, reach, body, [] {});
  }

  // run_units over the atoms for a term that stores its bond energies per
  // list entry. With the list's mirror map, sum_energy(e) (e plus the
  // energies in list order) runs while the forces are replayed and gather()
  // adds each atom's share afterwards; without it add() does both serially.
  template <class Body, class SumEnergy, class Gather, class Add>
  void run_bond_term(int reach, Body&& body, SumEnergy&& sum_energy, Gather&& gather, Add&& add) {
    const bool gathered = bl.mirror != nullptr;
    double energy = sim.potential_energy;
    run_units(sim.np, reach, body, [&] {
      if (gathered) energy = sum_energy(energy);
    });
    if (gathered) {
      sim.potential_energy = energy;
      gather();
    } else {
      add();
    }
  }

  // The ranges of atoms the next run_units(count, reach) gives its threads:
  // range r is atoms begin[r] .. begin[r + 1] - 1 of the returned number of
  // ranges. Per-atom loops before and after the term that split their atoms
  // the same way find each range's list entries in the cache of the thread
  // that runs it.
  int next_ranges(int count, int reach, const int*& begin);

  // body(a) for every atom a, on the threads, by the ranges of the next
  // run_units(sim.np, reach): one thread of the team (core/team.h) per range.
  template <class Body>
  void for_atoms_by_range(int reach, Body&& body) {
    const int* begin;
    const int ranges = next_ranges(sim.np, reach, begin);
#pragma omp parallel for schedule(static, 1) num_threads(ranges)
    for (int range = 0; range < ranges; ++range)
      for (int a = begin[range]; a < begin[range + 1]; ++a) body(a);
  }

 private:
  // Ranges of the last call of a term, by its reach.
  struct Split {
    int threads = 0;
    int np = 0;
    int begin[max_threads + 1];
  };
  // Threads of a run_units call on count units.
  static int team_size(int count);
  // Run by every thread t of the team before the units: the routes of the
  // atoms of range t, its unit_forces loaded, its empty buckets; `kept` when
  // the list has the layout of the last call of the term, whose smallest
  // reaching atoms stand. Ends at a barrier.
  void prepare(int t, int threads, int reach, bool kept);
  // Run by every thread after its units: false when any thread failed, else
  // range t replayed and stored to sim.atom_force.
  bool finish(int t, int threads, const SharedForces& forces, bool threw);
  // The smallest atom number within one more list step of atom a than in
  // low_[in] (a symmetric list).
  int gathered_low(int a, int in) const;
  // The smallest atom number from which each atom is reached in `reach`
  // list steps, into low_[reach % 2], on one thread.
  void pushed_low(int reach);
  void replay(int t, int threads);
  // The ranges of the next call of the term on `threads` threads.
  Split& term_split(int threads, int reach);
  // The ranges of this call into begin_, from the last call of the term.
  void split(int threads, int reach);
  // The boundaries for the next call of the term, from the times of this one.
  void rebalance(int threads, int reach);
  // The range holding atom x.
  int range_of(int x, int threads) const;

  static constexpr int terms = 4;

  // The layout of the list whose smallest reaching atoms a term keeps
  // (np 0: none).
  struct KeptLayout {
    int np = 0;
    std::uint64_t key = 0;
  };

  RecordPool pool_;
  Bucket buckets_[max_threads][max_threads];  // [source][destination range]
  AtomRoute route_[npmax + 1] = {};
  int low_[2][npmax + 1] = {};  // smallest atom number within k steps, by k % 2
  int reached_low_[terms][npmax + 1] = {};  // within the term's reach, by term
  KeptLayout kept_[terms];
  bool symmetric_[max_threads] = {};
  bool failed_[max_threads] = {};
  int begin_[max_threads + 1] = {};  // range t: atoms begin_[t] .. begin_[t + 1] - 1
  int whole_[2] = {};                // the one range of a call on one thread
  double body_time_[max_threads] = {};
  Split splits_[terms];
};

extern ForceLog force_log;

// sim.atom_force to unit_forces and back, for atoms 1..np.
void load_unit_forces();
void store_unit_forces();

}  // namespace covmd

#ifdef COVMD_FIXED_SUM_TRIAL
#include "bondorder/fixed_force_trial.h"
#endif

namespace covmd {

template <class Body, class Done>
void ForceLog::run_units(int count, int reach, Body&& body, Done&& done) {
#ifdef COVMD_FIXED_SUM_TRIAL
  if (fixed_trial.mode != FixedTrial::off && !tally.virial_on) {
    run_units_fixed(count, reach, body, done);
    return;
  }
#endif
  const int threads = team_size(count);
  if (threads <= 1) {
    load_unit_forces();
    DirectForces direct;
    run_body(body, 0, count, direct);
    store_unit_forces();
    if (tally.virial_on) add_unit_virials(count);
    done();
    return;
  }
  split(threads, reach);
  KeptLayout& layout = kept_[std::min(reach, terms - 1)];
  const bool kept = bl.mirror != nullptr && layout.np == sim.np && layout.key == bl.layout_key;
  // A call that works the smallest reaching atoms out afresh replaces those
  // of the term: they stand for no layout until it succeeds (a call that runs
  // again on one thread would otherwise leave them to the layout before).
  if (!kept) layout = {};
  pool_.taken.store(0, std::memory_order_relaxed);
  bool failed = false;
#pragma omp parallel num_threads(threads) reduction(|| : failed)
  {
    // A smaller team than asked for (nested parallelism) leaves ranges undone.
    if (omp_get_num_threads() != threads) {
      failed = true;
    } else {
      const int t = omp_get_thread_num();
      prepare(t, threads, reach, kept);
      SharedForces forces{&pool_, route_, buckets_[t], t, RecordPool::share(t, threads)};
      bool threw = false;
      const double start = omp_get_wtime();
      try {
        if (t == 0) {
          DirectForces direct;
          run_body(body, begin_[t] - 1, begin_[t + 1] - 1, direct);
        } else {
          run_body(body, begin_[t] - 1, begin_[t + 1] - 1, forces);
        }
      } catch (...) {
        threw = true;
      }
      body_time_[t] = omp_get_wtime() - start;
      failed = !finish(t, threads, forces, threw);
      // Thread 0 replays the fewest records: nothing reaches an atom before it.
      if (!failed && t == 0) done();
    }
  }
  if (failed) {
    load_unit_forces();
    DirectForces direct;
    run_body(body, 0, count, direct);
    store_unit_forces();
    if (tally.virial_on) add_unit_virials(count);
    done();
  } else {
    if (tally.virial_on) add_unit_virials(count);
    rebalance(threads, reach);
    // The list had its mirror map, so prepare took the symmetric way.
    if (bl.mirror != nullptr) layout = {sim.np, bl.layout_key};
  }
}

}  // namespace covmd
