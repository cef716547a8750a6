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
// at once. With T threads, thread t runs a contiguous range of units, in
// order, so the serial order of all contributions is the order of thread 0's,
// then thread 1's, and so on. A unit touches only atoms within `reach` steps
// of it along the neighbour list; an atom all of whose units within `reach`
// steps belong to one thread is that thread's own, and receives its
// contributions directly, in order, from that thread alone. A contribution to
// any other atom is appended to the thread's log, and the logs are applied
// after the threads finish, thread by thread: again the serial order. Most
// atoms are some thread's own, so only the few on the borders between the
// ranges are summed serially.
//
// During run_units the forces are summed in an atom-major copy of
// sim.atom_force (x, y, z of an atom side by side), copied back at the end.
// When a log is full, or a unit stops with an error, the forces of the call
// are reset and the units run again on one thread: the result stays exact,
// and an error is the one the serial loop meets first. Everything is static;
// nothing is allocated.
//
// Energies are not logged: a term stores them per list entry and sums them in
// list order after run_units. The virial (core/tally.h) is one sum over every
// pair force: a call that tallies it runs on one thread.
#pragma once

#include <omp.h>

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

// The same with the virial of each pair force.
struct TalliedForces {
  void pair(int a, int b, const double (&d)[3], const double (&r)[3]) const {
    DirectForces{}.pair(a, b, d, r);
    add_virial(r[0], r[1], r[2], d[0], d[1], d[2]);
  }
};

// One logged contribution: d added to atom a (a pair force's share of its
// second atom is logged negated: x - y is x + (-y) to the bit).
struct AtomForce {
  int a;
  double d[3];
};

// A thread's sink: its own atoms directly, the others into its log; `full`
// once the log overflowed.
struct SharedForces {
  const int* owner;  // thread owning each atom, -1 for a border atom
  int thread;
  AtomForce* next;
  AtomForce* end;
  bool full = false;

  void add(int a, double x, double y, double z) {
    if (owner[a] == thread) {
      unit_forces[a][0] += x;
      unit_forces[a][1] += y;
      unit_forces[a][2] += z;
      return;
    }
    if (next == end) {
      full = true;
      return;
    }
    *next++ = {a, {x, y, z}};
  }
  void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    add(a, d[0], d[1], d[2]);
    add(b, -d[0], -d[1], -d[2]);
  }
};

class ForceLog {
 public:
  // Records for all threads together; only the part in use is ever touched.
  static constexpr long long capacity = 16LL * nlmax;

  // Calls body(first, last, forces) for the units first .. last - 1 of
  // 0 .. count - 1 (unit u is atom u + 1), where forces.pair(a, b, d) is how
  // the body adds a pair force and every atom it touches is within `reach`
  // list steps of the unit's atom; the effect on sim.atom_force is that of
  // body(0, count, direct).
  template <class Body>
  void run_units(int count, int reach, Body&& body);

 private:
  // Owner of every atom for `threads` contiguous ranges of 1..np: the thread
  // of its range when every atom within `reach` list steps is in the same
  // range, else -1.
  void assign_owners(int threads, int reach);
  void apply_logs(int threads) const;
  static int range_begin(int t, int threads) {
    return 1 + static_cast<int>(static_cast<long long>(sim.np) * t / threads);
  }

  AtomForce records_[capacity];
  long long log_end_[256] = {};
  int owner_[npmax + 1] = {};
  int low_[2][npmax + 1] = {};   // smallest atom number within k steps
  int high_[2][npmax + 1] = {};  // largest
};

extern ForceLog force_log;

// sim.atom_force to unit_forces and back, for atoms 1..np.
void load_unit_forces();
void store_unit_forces();

template <class Body>
void ForceLog::run_units(int count, int reach, Body&& body) {
  load_unit_forces();
  int threads = omp_get_max_threads();
  if (threads > 256) threads = 256;
  if (threads > count / 64) threads = count / 64;
  if (tally.virial_on) {
    TalliedForces tallied;
    body(0, count, tallied);
    store_unit_forces();
    return;
  }
  if (threads <= 1) {
    DirectForces direct;
    body(0, count, direct);
    store_unit_forces();
    return;
  }
  assign_owners(threads, reach);
  bool failed = false;
#pragma omp parallel num_threads(threads) reduction(|| : failed)
  {
    const int t = omp_get_thread_num();
    // A smaller team than asked for (nested parallelism) leaves ranges undone.
    if (omp_get_num_threads() != threads) failed = true;
    const long long share = capacity / threads;
    SharedForces forces{owner_, t, records_ + share * t, records_ + share * (t + 1)};
    try {
      body(range_begin(t, threads) - 1, range_begin(t + 1, threads) - 1, forces);
    } catch (...) {
      failed = true;
    }
    failed = failed || forces.full;
    log_end_[t] = forces.next - records_;
  }
  if (failed) {
    load_unit_forces();
    DirectForces direct;
    body(0, count, direct);
  } else {
    apply_logs(threads);
  }
  store_unit_forces();
}

}  // namespace covmd
