#include "bench/reference_loops.h"

#include <omp.h>

#include <algorithm>
#include <array>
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
}

}  // namespace covmd::bench
