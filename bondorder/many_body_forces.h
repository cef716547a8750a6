// Parallel evaluation of the many-body terms with forces summed in fixed
// point, so that the result does not depend on how the units are split over
// threads (or, later, ranks).
//
// A term is a loop over work units (unit u is atom u + 1) whose forces are
// pair forces: a vector added to one atom and subtracted from another. Each
// unit first sums, in doubles, its own contributions to every atom it
// touches, in the order it makes them (UnitSums): those sums depend on the
// unit alone. At the end of the unit each sum is rounded to 2^-64 eV/A and
// added, exactly, to its thread's fixed-point accumulator of that atom. When
// the units are done, each thread adds up the accumulators of its range of
// atoms over all threads (an exact integer sum, so in any order) into the
// per-atom ForceSums atom_sums(), and the force an atom had before the term
// joins them as one more term; the sum is rounded once to a double into
// sim.atom_force. The bits depend neither on the number of threads nor on
// the ranges; they are those of one thread.
//
// A thread's accumulator holds each component as two wrapping 64-bit
// integers: the unit sum rounded to 2^-16 (high) and the rest rounded to
// 2^-64 (low), high * 2^48 + low being the sum rounded to 2^-64 as ForceSum
// rounds it. The three components of an atom are split at once in AVX2 lanes
// where the processor has them; the portable code does the same
// floating-point operations and gives the same bits. A unit sum must be below
// largest_unit_force (2^24) in magnitude, so a term adds less than 2^47 to
// the low integer and at most 2^40 to the high one. Every 2^15 flushes of a
// thread the low integers of its atoms carry their upper bits into the high
// ones (the value unchanged), so the low ones stay below 2^63; the high ones
// are checked then and at the merge to stay below 2^62, which they cannot
// pass by more than 2^55 in between: neither wraps unseen. A refused unit sum
// (too large or not finite), or a high integer past 2^62 (a force past 7e13
// eV/A), gives the smallest such atom a NaN force, which the non-finite guard
// after the evaluation (core/finite_check.h) reports as it reports any
// non-finite force.
//
// The threads run contiguous ranges of units; each call moves the boundaries
// halfway towards those that would have given every thread the same time in
// the last call of the same term (keyed by its reach). A thread clears only
// the accumulators it touched. When a unit throws, the accumulators are
// cleared and the units run again on one thread, so that the error is the
// one met first in unit order. Everything is static; nothing is allocated.
//
// Energies: a term sums the energies of each unit in doubles, in the unit's
// own order; unit_energy(a) gives that of unit a, which enters
// term_sums.energy (core/tally.h) as one fixed-point term.
//
// For several ranks (entry points, see the comments at each):
//   - `owned_only` runs the units of the owned atoms alone (sim.atom_owned);
//     the ghosts receive forces but run no unit, and only the owned units'
//     energies and virials enter term_sums;
//   - `exchange_hook`, when set, runs after the units of a term and before
//     the rounding, with the accumulated sums of every atom, ghosts included,
//     in atom_sums(): it sends those of ghosts to their owners and adds the
//     received ones (ForceSum::add of the words);
//   - the energies and the virial are fixed-point sums in term_sums
//     (core/tally.h), which reduce_term_sums can all-reduce.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bondorder/neighbor_list.h"
#include "core/common_n.h"
#include "core/tally.h"
#include "parallel/fixed_sum.h"

namespace covmd {

// A thread's fixed-point forces on one atom: x, y, z and an unused lane.
struct alignas(64) SplitForce {
  std::uint64_t high[4];  // units of 2^-16
  std::uint64_t low[4];   // units of 2^-64
};

// Unit sums at or above this magnitude (eV/A), and non-finite ones, are refused.
inline constexpr double largest_unit_force = 0x1p24;
// Flushes of a thread between two carries of its low integers into the high ones.
inline constexpr int carry_interval = 1 << 15;

// Where an atom's sums stand in the rows of a unit: the unit that wrote them
// and the row (one cache line for both).
struct UnitRow {
  unsigned unit;
  int row;
};

// The sums of one unit in doubles, per atom it touches, then added to the
// thread's accumulators. Inlined by force: it sits in the bond loops.
struct UnitSums {
  static constexpr int capacity = 512;
  SplitForce* to = nullptr;  // the thread's accumulators, by atom
  UnitRow* rows = nullptr;   // [atom]
  unsigned unit = 0;
  int count = 0;
  int low_atom = 0;      // atoms touched since the accumulators were clear
  int high_atom = -1;
  int refused_atom = 0;  // smallest atom refused a sum, or 0
  int flushes = 0;       // since the last carry
  int atom[capacity] = {};
  alignas(32) double sum[capacity][4] = {};

  [[gnu::always_inline]] void add(int a, double x, double y, double z) {
    UnitRow& r = rows[a];
    if (r.unit != unit) {
      if (count == capacity) end_unit();
      r = {unit, count};
      atom[count] = a;
      double* s = sum[count];
      s[0] = x;
      s[1] = y;
      s[2] = z;
      s[3] = 0.0;
      ++count;
      return;
    }
    double* s = sum[r.row];
    s[0] += x;
    s[1] += y;
    s[2] += z;
  }
  [[gnu::always_inline]] void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    add(a, d[0], d[1], d[2]);
    add(b, -d[0], -d[1], -d[2]);
  }

  // For a unit that knows every atom it touches, all distinct (a centre and
  // its neighbours): at the start of the unit, row r for atoms[r], r < n
  // (n <= capacity); then pair_rows adds by row, without the table. Each
  // atom receives the additions pair would make, in the same order.
  void set_rows(const int* atoms, int n) {
    for (int r = 0; r < n; ++r) {
      atom[r] = atoms[r];
      for (double& c : sum[r]) c = 0.0;
    }
    count = n;
  }
  [[gnu::always_inline]] void pair_rows(int row_a, int row_b, const double (&d)[3], const double (&)[3]) {
    double* a = sum[row_a];
    double* b = sum[row_b];
    a[0] += d[0];
    a[1] += d[1];
    a[2] += d[2];
    b[0] -= d[0];
    b[1] -= d[1];
    b[2] -= d[2];
  }
  // Adds the sums to the accumulators and starts the next unit (also when the
  // rows are full: the point depends on the unit alone).
  void end_unit();
  // The low integers of the touched atoms carried into the high ones; a high
  // one past 2^62 refuses its atom.
  void carry();
};

// Whether a high integer of a thread's accumulator is within 2^62.
inline bool high_in_range(std::uint64_t high) {
  const auto h = static_cast<std::int64_t>(high);
  return h < (std::int64_t{1} << 62) && h > -(std::int64_t{1} << 62);
}

// Adds rows 0..count-1 of sum, rounded, to to[atom[k]] and widens
// [low, high] to every atom[k]; returns the smallest atom refused a row
// (|component| >= largest_unit_force or not finite), or 0. The portable code
// and the AVX2 code give the same bits.
int add_split_portable(const double (*sum)[4], const int* atom, int count, SplitForce* to, int& low, int& high);
int add_split_avx2(const double (*sum)[4], const int* atom, int count, SplitForce* to, int& low, int& high);
// Component c of an accumulator as a ForceSum.
ForceSum split_value(const SplitForce& f, int c);
// Whether UnitSums takes the AVX2 code (where the processor has it); a test
// may turn it off to compare whole evaluations.
extern bool split_with_avx2;

class ManyBodyForces {
 public:
  static constexpr int max_threads = 64;

  // Units run: those of the owned atoms (sim.atom_owned) when set, else every
  // atom's. Set on several ranks, where the other atoms are ghosts that
  // receive forces but run no unit.
  bool owned_only = false;
  // Run after the units of each term with the sums of every atom in
  // atom_sums(), before they are rounded into sim.atom_force (null: none).
  void (*exchange_hook)() = nullptr;
  // The fixed-point forces of the term being summed, x, y, z of atoms
  // 1..np: valid while exchange_hook runs, which may read and add to them.
  ForceSum (*atom_sums())[3] { return atom_sums_; }
  // Whether atom a runs its unit (and its energy and virial count).
  bool runs_unit(int a) const { return !owned_only || sim.atom_owned[a]; }

  // Calls body(first, last, forces) for single units (first + 1 == last),
  // where forces.pair(a, b, d, r) adds the pair force d to a and -d to b
  // (r = r_a - r_b, for the virial). Then adds the forces to sim.atom_force,
  // and unit_energy(u) of every unit atom u to term_sums.energy. Every atom a unit
  // touches is within `reach` list steps (at least 1) of its atom.
  template <class Body, class UnitEnergy>
  void run_units(int reach, Body&& body, UnitEnergy&& unit_energy);

  // run_units for a term that stores its bond energies per list entry. With
  // the list's mirror map, gather() forms each atom's share of the energies
  // on the threads; without it add() does so serially.
  template <class Body, class UnitEnergy, class Gather, class Add>
  void run_bond_term(int reach, Body&& body, UnitEnergy&& unit_energy, Gather&& gather, Add&& add) {
    run_units(reach, body, unit_energy);
    if (bl.mirror != nullptr)
      gather();
    else
      add();
  }

  // The ranges of atoms the next run_units(reach) gives its threads: range r
  // is atoms begin[r] .. begin[r + 1] - 1 of the returned number of ranges.
  // Per-atom loops before and after the term that split their atoms the same
  // way find each range's list entries in the cache of the thread that runs it.
  int next_ranges(int reach, const int*& begin);

  // body(a) for every atom a, on the threads, by the ranges of the next
  // run_units(reach): one thread of the team (core/team.h) per range.
  template <class Body>
  void for_atoms_by_range(int reach, Body&& body) {
    const int* begin;
    const int ranges = next_ranges(reach, begin);
#pragma omp parallel for schedule(static, 1) num_threads(ranges)
    for (int range = 0; range < ranges; ++range)
      for (int a = begin[range]; a < begin[range + 1]; ++a) body(a);
  }

 private:
  struct Split {
    int threads = 0;
    int np = 0;
    int begin[max_threads + 1] = {};
  };
  static constexpr int terms = 4;

  static int team_size(int np);
  Split& term_split(int threads, int reach);
  // The boundaries for the next call of the term, from the times of this one.
  void rebalance(int threads, int reach);
  // Units first .. last - 1 through the scratch of thread t.
  template <class Body>
  void run_range(Body& body, int t, int first, int last);
  // Thread t's scratch, its accumulators clear, for a new call.
  void start_thread(int t);
  // Atoms of range t: the accumulators of every thread added up and
  // cleared; with `store_now` added to sim.atom_force at once (rounded once),
  // else into atom_sums_ for the exchange.
  void merge(int t, int threads, bool store_now);
  // atom_sums_ of atoms first..last-1 with the forces before the term, into
  // sim.atom_force, and cleared.
  void store(int first, int last);
  // The smallest atom refused a sum in the threads of the last call gets a NaN force.
  void mark_refused(int threads);

  SplitForce thread_sums_[max_threads][npmax + 1] = {};
  UnitRow rows_[max_threads][npmax + 1] = {};
  UnitSums scratch_[max_threads] = {};
  ForceSum atom_sums_[npmax + 1][3] = {};
  ForceSum energy_[max_threads] = {};
  bool energy_ok_[max_threads] = {};
  bool failed_[max_threads] = {};
  int merge_refused_[max_threads] = {};  // smallest atom of range t past the range at the merge
  double body_time_[max_threads] = {};
  int begin_[max_threads + 1] = {};
  int whole_[2] = {};
  bool clean_ = true;  // every accumulator clear since the last merge
  Split splits_[terms] = {};
};

// Constant-initialised (zero), so that its arrays stay untouched until used.
extern ManyBodyForces many_body;

// Drops every force: for bonds evaluated for their energies alone (on several
// ranks, a ghost's bonds to owned atoms, whose forces the ghost's owner adds).
struct DroppedForces {
  void pair(int, int, const double (&)[3], const double (&)[3]) {}
  void set_rows(const int*, int) {}
  void pair_rows(int, int, const double (&)[3], const double (&)[3]) {}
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
  void set_rows(const int* atoms, int n) { sink.set_rows(atoms, n); }
  [[gnu::always_inline]] void pair_rows(int row_a, int row_b, const double (&d)[3], const double (&r)[3]) {
    sink.pair_rows(row_a, row_b, d, r);
    add_outer(w, r[0], r[1], r[2], d[0], d[1], d[2]);
  }
};

template <class Body>
void ManyBodyForces::run_range(Body& body, int t, int first, int last) {
  UnitSums& sums = scratch_[t];
  for (int u = first; u < last; ++u) {
    if (!runs_unit(u + 1)) continue;
    if (tally.virial_on) {
      VirialSink<UnitSums> tallied{sums};
      body(u, u + 1, tallied);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) unit_virial[u + 1][a][b] = tallied.w[a][b];
    } else {
      body(u, u + 1, sums);
    }
    sums.end_unit();
  }
}

template <class Body, class UnitEnergy>
void ManyBodyForces::run_units(int reach, Body&& body, UnitEnergy&& unit_energy) {
  const int np = sim.np;
  const int threads = team_size(np);
  Split& split = term_split(threads, reach);
  std::copy(split.begin, split.begin + threads + 1, begin_);
  const bool store_now = exchange_hook == nullptr;
  bool failed = false;
#pragma omp parallel num_threads(threads) reduction(|| : failed)
  {
    // A smaller team than asked for (nested parallelism) leaves ranges undone.
    if (omp_get_num_threads() != threads) {
      failed = true;
    } else {
      const int t = omp_get_thread_num();
      start_thread(t);
      bool threw = false;
      const double start = omp_get_wtime();
      try {
        run_range(body, t, begin_[t] - 1, begin_[t + 1] - 1);
      } catch (...) {
        threw = true;
      }
      body_time_[t] = omp_get_wtime() - start;
      failed_[t] = threw;
#pragma omp barrier
      for (int s = 0; s < threads; ++s) failed = failed || failed_[s];
      if (!failed) {
        merge(t, threads, store_now);
        ForceSum e;
        bool ok = true;
        for (int a = begin_[t]; a < begin_[t + 1]; ++a)
          if (runs_unit(a)) ok &= e.add(unit_energy(a));
        energy_[t] = e;
        energy_ok_[t] = ok;
      }
    }
  }
  int team = threads;
  if (failed) {
    // Every accumulator touched is cleared; one thread runs the units in
    // order, so that an error is the first in unit order.
    clean_ = false;
    for (int t = 0; t < threads; ++t) start_thread(t);
    run_range(body, 0, 0, np);
    team = 1;
    begin_[0] = 1;
    begin_[1] = np + 1;
    merge(0, 1, store_now);
    ForceSum e;
    bool ok = true;
    for (int a = 1; a <= np; ++a)
      if (runs_unit(a)) ok &= e.add(unit_energy(a));
    energy_[0] = e;
    energy_ok_[0] = ok;
  } else {
    rebalance(threads, reach);
  }
  clean_ = true;
  for (int t = 0; t < team; ++t) {
    term_sums.ok &= energy_ok_[t];
    term_sums.ok &= term_sums.energy.add(energy_[t]);
  }
  if (!store_now) {
    exchange_hook();
    store(1, np + 1);
  }
  mark_refused(failed ? threads : team);
  if (tally.virial_on) add_unit_virials(np, owned_only);
}

}  // namespace covmd
