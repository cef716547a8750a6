#include "bondorder/force_log.h"

#include <algorithm>

namespace covmd {

ForceLog force_log;
double unit_forces[npmax + 1][3];

void load_unit_forces() {
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) unit_forces[i][c] = sim.atom_force[c][i];
}

void store_unit_forces() {
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = unit_forces[i][c];
}

namespace {

// True when every entry (i, j) has its entry (j, i), found by bisection in
// the block of j: always so for a list from the build, whose blocks are
// sorted; a list filled otherwise may fail the test and then takes the
// serial passes.
bool list_is_symmetric() {
  bool symmetric = true;
#pragma omp parallel for schedule(static) reduction(&& : symmetric)
  for (int i = 1; i <= sim.np; ++i)
    for (int e = bl.nlist_start[i]; e < bl.nlist_start[i + 1]; ++e) {
      const int j = bl.nlist_j[e];
      const int* first = bl.nlist_j + bl.nlist_start[j];
      const int* last = bl.nlist_j + bl.nlist_start[j + 1];
      symmetric = symmetric && std::binary_search(first, last, i);
    }
  return symmetric;
}

}  // namespace

void ForceLog::assign_owners(int threads, int reach) {
  const int np = sim.np;
  // low_/high_ after k passes: the extreme unit numbers from which the atom
  // is reached in at most k steps along list entries (i to its neighbours).
  // In a symmetric list those are the atoms it reaches itself: each atom
  // gathers from its own block, in parallel; otherwise each unit pushes to
  // its neighbours, serially.
  const bool symmetric = list_is_symmetric();
  for (int a = 1; a <= np; ++a) low_[0][a] = high_[0][a] = a;
  int in = 0;
  for (int k = 0; k < reach; ++k, in ^= 1) {
    const int out = in ^ 1;
    if (symmetric) {
#pragma omp parallel for schedule(static)
      for (int a = 1; a <= np; ++a) {
        int low = low_[in][a];
        int high = high_[in][a];
        for (int e = bl.nlist_start[a]; e < bl.nlist_start[a + 1]; ++e) {
          low = std::min(low, low_[in][bl.nlist_j[e]]);
          high = std::max(high, high_[in][bl.nlist_j[e]]);
        }
        low_[out][a] = low;
        high_[out][a] = high;
      }
      continue;
    }
    for (int a = 1; a <= np; ++a) {
      low_[out][a] = low_[in][a];
      high_[out][a] = high_[in][a];
    }
    for (int i = 1; i <= np; ++i)
      for (int e = bl.nlist_start[i]; e < bl.nlist_start[i + 1]; ++e) {
        const int j = bl.nlist_j[e];
        if (low_[in][i] < low_[out][j]) low_[out][j] = low_[in][i];
        if (high_[in][i] > high_[out][j]) high_[out][j] = high_[in][i];
      }
  }
  const auto range_of = [threads, np](int x) {
    int t = static_cast<int>(static_cast<long long>(x - 1) * threads / np);
    while (t + 1 < threads && range_begin(t + 1, threads) <= x) ++t;
    while (t > 0 && range_begin(t, threads) > x) --t;
    return t;
  };
  for (int a = 1; a <= np; ++a) {
    const int t = range_of(low_[in][a]);
    owner_[a] = t == range_of(high_[in][a]) ? t : -1;
  }
}

void ForceLog::apply_logs(int threads) const {
  const long long share = capacity / threads;
  for (int t = 0; t < threads; ++t)
    for (long long r = share * t; r < log_end_[t]; ++r)
      for (int c = 0; c < 3; ++c) unit_forces[records_[r].a][c] += records_[r].d[c];
}

}  // namespace covmd
