// Neighbour lists built row by row in parallel, identical to the serial build.
//
// A list is the concatenation, in atom order, of one row per atom: row i is
// items[start[i] .. start[i + 1] - 1], numbered from 1, and start[np + 1] is
// one past the last item. `rows(i)` returns the row of atom i as a pointer to
// its items (valid until the thread's next call) and sets its length; it must
// be callable from several threads at once.
//
// Each thread builds the rows of a contiguous range of atoms into its own
// segment of `scratch`; the segments are then copied to their places. One
// thread, whose segment is the whole list, builds the rows in place. When a
// segment overflows, the list is built again on one thread, which finds a
// real overflow exactly where the serial build meets it.
#pragma once

#include <omp.h>

#include <algorithm>

#include "core/team.h"

namespace covmd {

// Where a list first passes its capacity: the atom whose row does not fit and
// the item (of that row) that would have taken entry capacity + 1.
struct RowOverflow {
  int atom = 0;  // 0 when the list fits
  int item = 0;
};

// Builds the rows of atoms 1..np into start and items (capacity items, index
// 1..capacity), using scratch (capacity + 1 ints) and count (np + 2 ints).
// Returns the number of items, or capacity + 1 with `overflow` set.
template <class Rows>
int build_rows(int np, int capacity, int* start, int* items, int* scratch, int* count, Rows&& rows,
               RowOverflow& overflow) {
  overflow = RowOverflow{};
  bool segment_full = false;
  int teams = 1;  // threads of the building region, which the copy repeats
  const int team = team_threads(np);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int threads = attempt == 0 ? team : 1;
    segment_full = false;
#pragma omp parallel num_threads(threads) reduction(|| : segment_full)
    {
      const int t = omp_get_thread_num();
      const int nt = omp_get_num_threads();
#pragma omp single
      teams = nt;
      const int lo = 1 + static_cast<int>(static_cast<long long>(np) * t / nt);
      const int hi = 1 + static_cast<int>(static_cast<long long>(np) * (t + 1) / nt);
      const long long seg_begin = 1 + static_cast<long long>(capacity) * t / nt;
      const long long seg_end = 1 + static_cast<long long>(capacity) * (t + 1) / nt;
      int* const segments = nt == 1 ? items : scratch;
      long long next = seg_begin;
      for (int i = lo; i < hi && !segment_full; ++i) {
        int n = 0;
        const int* row = rows(i, n);
        count[i] = n;
        if (next + n > seg_end) {
          segment_full = true;
          if (nt == 1) {
            // One segment holds the whole capacity: a real overflow.
            overflow.atom = i;
            overflow.item = row[seg_end - next];
          }
          break;
        }
        std::copy(row, row + n, segments + next);
        next += n;
      }
    }
    if (!segment_full) break;
    if (overflow.atom != 0) return capacity + 1;
  }

  start[1] = 1;
  for (int i = 1; i <= np; ++i) start[i + 1] = start[i] + count[i];
  if (teams == 1) return start[np + 1] - 1;
  // One copy per segment of the building team, whatever team this region
  // gets (with OMP_DYNAMIC it may get fewer threads).
#pragma omp parallel for schedule(static) num_threads(teams)
  for (int t = 0; t < teams; ++t) {
    const int lo = 1 + static_cast<int>(static_cast<long long>(np) * t / teams);
    const int hi = 1 + static_cast<int>(static_cast<long long>(np) * (t + 1) / teams);
    const long long seg_begin = 1 + static_cast<long long>(capacity) * t / teams;
    std::copy(scratch + seg_begin, scratch + seg_begin + (start[hi] - start[lo]), items + start[lo]);
  }
  return start[np + 1] - 1;
}

}  // namespace covmd
