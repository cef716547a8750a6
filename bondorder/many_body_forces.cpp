#include "bondorder/force_log.h"

#include <algorithm>

#include "core/team.h"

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

OwnChunks RecordPool::share(int t, int threads) {
  return {static_cast<int>(static_cast<long long>(own_chunks) * t / threads),
          static_cast<int>(static_cast<long long>(own_chunks) * (t + 1) / threads)};
}

bool RecordPool::extend(Bucket& bucket, OwnChunks& own) {
  int c = own.next;
  if (c < own.end) {
    ++own.next;
  } else {
    c = own_chunks + taken.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks) return false;
  }
  if (bucket.head < 0) {
    bucket.head = c;
  } else {
    close(bucket);
    next_chunk[bucket.tail] = c;
  }
  bucket.tail = c;
  next_chunk[c] = -1;
  bucket.next = records + static_cast<long long>(c) * chunk;
  bucket.end = bucket.next + chunk;
  return true;
}

void RecordPool::close(const Bucket& bucket) {
  if (bucket.head < 0) return;
  const AtomForce* first = records + static_cast<long long>(bucket.tail) * chunk;
  fill[bucket.tail] = static_cast<int>(bucket.next - first);
}

void RecordPool::apply(const Bucket& bucket) const {
  for (int c = bucket.head; c >= 0; c = next_chunk[c]) {
    const AtomForce* first = records + static_cast<long long>(c) * chunk;
    for (const AtomForce* r = first; r < first + fill[c]; ++r)
      for (int k = 0; k < 3; ++k) unit_forces[r->a][k] += r->d[k];
  }
}

namespace {

// True when (j, i) is in the block of j, found by bisection: always so for
// every entry (i, j) of a list from the build, whose blocks are sorted.
bool has_entry(int j, int i) {
  return std::binary_search(bl.nlist_j + bl.nlist_start[j], bl.nlist_j + bl.nlist_start[j + 1], i);
}

}  // namespace

int ForceLog::team_size(int count) {
  return std::min(team_threads(count), max_threads);
}

ForceLog::Split& ForceLog::term_split(int threads, int reach) {
  Split& last = splits_[std::min(reach, terms - 1)];
  if (last.threads != threads || last.np != sim.np) {
    last.threads = threads;
    last.np = sim.np;
    for (int t = 0; t <= threads; ++t)
      last.begin[t] = 1 + static_cast<int>(static_cast<long long>(sim.np) * t / threads);
  }
  return last;
}

void ForceLog::split(int threads, int reach) {
  const Split& last = term_split(threads, reach);
  std::copy(last.begin, last.begin + threads + 1, begin_);
}

int ForceLog::next_ranges(int count, int reach, const int*& begin) {
  const int threads = team_size(count);
  if (threads <= 1) {
    whole_[0] = 1;
    whole_[1] = count + 1;
    begin = whole_;
    return 1;
  }
  begin = term_split(threads, reach).begin;
  return threads;
}

void ForceLog::rebalance(int threads, int reach) {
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
    int boundary = static_cast<int>(0.5 * (begin_[t] + balanced));
    // Every range keeps at least one atom.
    boundary = std::max(boundary, next.begin[t - 1] + 1);
    boundary = std::min(boundary, sim.np + 1 - (threads - t));
    next.begin[t] = boundary;
  }
}

int ForceLog::range_of(int x, int threads) const {
  return static_cast<int>(std::upper_bound(begin_, begin_ + threads + 1, x) - begin_) - 1;
}

int ForceLog::gathered_low(int a, int in) const {
  int low = low_[in][a];
  for (int e = bl.nlist_start[a]; e < bl.nlist_start[a + 1]; ++e) low = std::min(low, low_[in][bl.nlist_j[e]]);
  return low;
}

void ForceLog::pushed_low(int reach) {
  for (int a = 1; a <= sim.np; ++a) low_[0][a] = a;
  for (int k = 1; k <= reach; ++k) {
    const int in = (k - 1) % 2;
    const int out = k % 2;
    for (int a = 1; a <= sim.np; ++a) low_[out][a] = low_[in][a];
    for (int i = 1; i <= sim.np; ++i)
      for (int e = bl.nlist_start[i]; e < bl.nlist_start[i + 1]; ++e)
        low_[out][bl.nlist_j[e]] = std::min(low_[out][bl.nlist_j[e]], low_[in][i]);
  }
}

void ForceLog::prepare(int t, int threads, int reach, bool kept) {
  const int first = begin_[t];
  const int last = begin_[t + 1] - 1;
  int* reached = reached_low_[std::min(reach, terms - 1)];
  for (int d = 0; d < threads; ++d) buckets_[t][d] = {nullptr, nullptr, -1, -1};
  if (kept) {
    // Only the ranges moved since the last call.
    for (int a = first; a <= last; ++a) {
      route_[a] = {range_of(reached[a], threads), t};
      for (int c = 0; c < 3; ++c) unit_forces[a][c] = sim.atom_force[c][a];
    }
#pragma omp barrier
    return;
  }
  // In a symmetric list the units that reach an atom in k steps are the
  // atoms it reaches itself: each atom gathers from its own block, each
  // thread for its range, one step per barrier; the first step needs no
  // other atom's result. Otherwise (a list filled by hand) each unit pushes
  // to its neighbours, on one thread. A list with its mirror map (checked by
  // caguts) is symmetric without a search.
  const bool search = bl.mirror == nullptr;
  bool symmetric = true;
  for (int a = first; a <= last; ++a) {
    int low = a;
    for (int e = bl.nlist_start[a]; e < bl.nlist_start[a + 1]; ++e) {
      low = std::min(low, bl.nlist_j[e]);
      if (search) symmetric = symmetric && has_entry(bl.nlist_j[e], a);
    }
    low_[1][a] = low;
    for (int c = 0; c < 3; ++c) unit_forces[a][c] = sim.atom_force[c][a];
  }
  symmetric_[t] = symmetric;
#pragma omp barrier
  for (int s = 0; s < threads; ++s) symmetric = symmetric && symmetric_[s];
  // The lowest unit that reaches an atom is in the first range that does.
  if (symmetric) {
    int in = 1;
    for (int k = 2; k < reach; ++k, in ^= 1) {
      for (int a = first; a <= last; ++a) low_[in ^ 1][a] = gathered_low(a, in);
#pragma omp barrier
    }
    for (int a = first; a <= last; ++a) {
      reached[a] = reach > 1 ? gathered_low(a, in) : low_[in][a];
      route_[a] = {range_of(reached[a], threads), t};
    }
  } else {
    if (t == 0) pushed_low(reach);
#pragma omp barrier
    for (int a = first; a <= last; ++a) route_[a] = {range_of(low_[reach % 2][a], threads), t};
  }
#pragma omp barrier
}

bool ForceLog::finish(int t, int threads, const SharedForces& forces, bool threw) {
  for (int d = 0; d < threads; ++d) pool_.close(buckets_[t][d]);
  failed_[t] = threw || forces.full;
#pragma omp barrier
  for (int s = 0; s < threads; ++s)
    if (failed_[s]) return false;
  replay(t, threads);
  return true;
}

void ForceLog::replay(int t, int threads) {
  for (int s = 0; s < threads; ++s) pool_.apply(buckets_[s][t]);
  for (int a = begin_[t]; a < begin_[t + 1]; ++a)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][a] = unit_forces[a][c];
}

}  // namespace covmd
