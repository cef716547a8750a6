#include "bench/reference_loops.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"

namespace covmd::bench {
namespace {

// The list of diamond 6912: four neighbours per atom, numbered close by.
constexpr int atoms = 6912;
constexpr int entries = 4 * atoms;

struct Data {
  std::vector<double> position = std::vector<double>(3 * atoms);
  std::vector<int> first = std::vector<int>(entries);
  std::vector<int> second = std::vector<int>(entries);
  std::vector<double> out = std::vector<double>(8 * entries);
  double offset = 0.0;  // changes every call, so no call repeats the last
};

Data make_data() {
  Data data;
  for (int k = 0; k < entries; ++k) {
    data.first[k] = k / 4;
    data.second[k] = (k / 4 + 1 + 7 * (k % 4)) % atoms;
  }
  for (int i = 0; i < 3 * atoms; ++i) data.position[i] = std::sin(static_cast<double>(i));
  return data;
}

// The separation, its length and some functions of it for entry k.
inline void entry_values(const Data& d, int k, double (&v)[8]) {
  const double* a = &d.position[3 * d.first[k]];
  const double* b = &d.position[3 * d.second[k]];
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz + d.offset);
  v[0] = dx;
  v[1] = dy;
  v[2] = dz;
  v[3] = r;
  v[4] = std::exp(-r);
  v[5] = 1.0 / r;
  v[6] = r * r;
  v[7] = std::log(r);
}

// Every entry's values stored (each thread its own contiguous share).
void stored(Data& d) {
  d.offset += 1.0;
#pragma omp parallel for schedule(static)
  for (int k = 0; k < entries; ++k) {
    double v[8];
    entry_values(d, k, v);
    std::copy(v, v + 8, &d.out[8 * k]);
  }
}

// The same values summed per thread instead of stored: arithmetic only.
void summed(Data& d) {
  d.offset += 1.0;
  double sum = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sum)
  for (int k = 0; k < entries; ++k) {
    double v[8];
    entry_values(d, k, v);
    for (double x : v) sum += x;
  }
  d.out[0] = sum;
}

// The round trip of one cache line between thread 0 and each other thread of
// a team of `threads`, the best of three rounds of `exchanges` each: what
// every value one thread writes and another reads costs on this machine.
std::vector<double> round_trips(int threads) {
  constexpr int exchanges = 20000;
  alignas(64) std::atomic<int> line{0};
  std::vector<double> best(threads, 1e30);
#pragma omp parallel num_threads(threads)
  for (int round = 0; round < 3; ++round)
    for (int partner = 1; partner < threads; ++partner) {
#pragma omp barrier
      const int me = omp_get_thread_num();
      if (me == 0) {
        const double start = omp_get_wtime();
        for (int n = 0; n < exchanges; ++n) {
          line.store(2 * n + 1, std::memory_order_release);
          while (line.load(std::memory_order_acquire) != 2 * n + 2) {
          }
        }
        best[partner] = std::min(best[partner], (omp_get_wtime() - start) / exchanges);
        line.store(0, std::memory_order_relaxed);
      } else if (me == partner) {
        for (int n = 0; n < exchanges; ++n) {
          while (line.load(std::memory_order_acquire) != 2 * n + 1) {
          }
          line.store(2 * n + 2, std::memory_order_release);
        }
      }
    }
  best.erase(best.begin());
  std::sort(best.begin(), best.end());
  return best;
}

}  // namespace

void print_reference_loops(const std::vector<int>& thread_counts) {
  Data data = make_data();
  // A second on every thread first: the first seconds of a process on idle
  // virtual CPUs run slower.
  omp_set_num_threads(thread_counts.back());
  seconds_per_call([&] { stored(data); }, {1, 1.0, false});
  const struct {
    const char* name;
    void (*loop)(Data&);
  } loops[] = {{"stored", stored}, {"summed", summed}};
  for (const auto& l : loops)
    for (int threads : thread_counts) {
      if (threads == 1) continue;
      const auto [one, many] = alongside_one_thread([&] { l.loop(data); }, threads, {7, 0.1, false});
      std::printf("reference loop %s, %d threads: %.1f us/call (1 thread alongside %.1f), speed-up %.2f, "
                  "efficiency %.0f %%\n",
                  l.name, threads, 1e6 * many, 1e6 * one, one / many, 100.0 * one / many / threads);
      std::fflush(stdout);
    }
  const int threads = thread_counts.back();
  const std::vector<double> trips = round_trips(threads);
  std::printf("cache line between threads, %d threads: round trip from thread 0 min %.0f ns, median %.0f ns, max %.0f "
              "ns (%d partners)\n",
              threads, 1e9 * trips.front(), 1e9 * trips[trips.size() / 2], 1e9 * trips.back(), threads - 1);
  std::fflush(stdout);
}

}  // namespace covmd::bench
