// run_units on 2, 3, 4 and 8 threads against one thread, bit for bit, on a
// ring of atoms whose ends are neighbours, so that the last range of units
// touches the first atoms; with a hub, atom 1 is every atom's neighbour and
// receives forces from every range. The forces span forty orders of
// magnitude, so that any order of summation but the serial one changes bits.
// A list with a mirror map keeps its smallest reaching atoms from call to call
// while its layout stands, also across a call on another list that fails.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bondorder/force_log.h"
#include "bondorder/neighbor_list.h"
#include "core/common_n.h"

namespace covmd {
namespace {

constexpr int ring_atoms = 600;

// A value from (i, j, k) with a random sign and a magnitude of 1e-20 .. 1e20.
double scrambled(std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  std::uint64_t z = i * 0x9e3779b97f4a7c15ULL ^ j * 0xbf58476d1ce4e5b9ULL ^ k * 0x94d049bb133111ebULL;
  z = (z ^ (z >> 31)) * 0xd6e8feb86659fd93ULL;
  z ^= z >> 32;
  const double unit = static_cast<double>(z >> 11) * 0x1.0p-53;
  const int exponent = static_cast<int>(z % 41) - 20;
  double v = 1.0 + unit;
  for (int e = 0; e < (exponent < 0 ? -exponent : exponent); ++e) v = exponent < 0 ? v / 10.0 : v * 10.0;
  return (z >> 10) & 1 ? v : -v;
}

enum class Ring { both_ways, one_way, with_hub, ends_only };

// The ring 1 .. n with each atom listed beside its two neighbours, or (not
// symmetric) with the next one only, or with atom 1 beside every atom, or
// with only its ends beside each other.
void fill_ring(Ring ring) {
  sim.np = ring_atoms;
  int k = 0;
  for (int i = 1; i <= ring_atoms; ++i) {
    bl.nlist_start[i] = k + 1;
    const int before = i == 1 ? ring_atoms : i - 1;
    const int after = i == ring_atoms ? 1 : i + 1;
    for (int j = 1; j <= ring_atoms; ++j) {
      const bool hub = ring == Ring::with_hub && j != i && (i == 1 || j == 1);
      const bool ends = (i == 1 && j == ring_atoms) || (i == ring_atoms && j == 1);
      if (ring == Ring::ends_only ? ends : hub || j == after || (j == before && ring != Ring::one_way))
        bl.nlist_j[++k] = j;
    }
  }
  bl.nlist_start[ring_atoms + 1] = k + 1;
  bl.kend = k;
  for (int i = 1; i <= ring_atoms; ++i)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = scrambled(i, c, 7);
}

// Pair forces from unit i to every atom one and two list steps away (not
// through the hub), `repeats` times, and `extra` more between the last atom
// and the first.
struct RingBody {
  int repeats = 1;
  long long extra = 0;

  template <class Forces>
  void operator()(int first, int last, Forces& forces) const {
    const double r[3] = {0.0, 0.0, 0.0};
    for (int i = first + 1; i <= last; ++i)
      for (int rep = 0; rep < repeats; ++rep)
        for (int e = bl.nlist_start[i]; e < bl.nlist_start[i + 1]; ++e) {
          const int j = bl.nlist_j[e];
          const double d[3] = {scrambled(i, j, rep), scrambled(j, i, rep), scrambled(i, j, rep + 1000)};
          forces.pair(i, j, d, r);
          if (bl.nlist_start[j + 1] - bl.nlist_start[j] > 2) continue;
          for (int e2 = bl.nlist_start[j]; e2 < bl.nlist_start[j + 1]; ++e2) {
            const int k = bl.nlist_j[e2];
            const double d2[3] = {scrambled(i, k, rep), scrambled(k, j, rep), scrambled(j, k, rep)};
            forces.pair(j, k, d2, r);
          }
        }
    if (last == ring_atoms)
      for (long long n = 0; n < extra; ++n) {
        const double d[3] = {scrambled(n, 1, 2), scrambled(n, 2, 1), scrambled(n, 3, 3)};
        forces.pair(ring_atoms, 1, d, r);
      }
  }
};

std::vector<unsigned char> forces_after(Ring ring, const RingBody& body, int threads) {
  fill_ring(ring);
  omp_set_num_threads(threads);
  force_log.run_units(ring_atoms, 2, body);
  std::vector<unsigned char> bytes(3 * ring_atoms * sizeof(double));
  for (int c = 0; c < 3; ++c)
    std::memcpy(bytes.data() + c * ring_atoms * sizeof(double), &sim.atom_force[c][1], ring_atoms * sizeof(double));
  return bytes;
}

TEST(ForceLog, EveryThreadCountSumsInTheSerialOrder) {
  // More records between the last and first atoms than the pool holds.
  const long long overflow = static_cast<long long>(RecordPool::chunks) * RecordPool::chunk + 1;
  struct Case {
    const char* name;
    Ring ring;
    RingBody body;
  };
  const Case cases[] = {
      {"ring", Ring::both_ways, {1, 0}},
      {"ring, many records per unit", Ring::both_ways, {40, 0}},
      {"ring with a hub: forces from every range on one atom", Ring::with_hub, {1, 0}},
      {"ring in one direction (a list that is not symmetric)", Ring::one_way, {1, 0}},
      {"records beyond the pool: the one-thread rerun", Ring::both_ways, {1, overflow}},
  };
  for (const Case& c : cases) {
    const auto reference = forces_after(c.ring, c.body, 1);
    for (int threads : {2, 3, 4, 8})
      EXPECT_TRUE(forces_after(c.ring, c.body, threads) == reference) << c.name << " on " << threads << " threads";
  }
  omp_set_num_threads(1);
}

// The ring with the mirror map of a paired list (layout 1), then a list of
// another layout (2) with more records than the pool holds, then the ring
// again: the call that ran again on one thread worked out the smallest
// reaching atoms of its own list, which the ring must not take for its own
// (each atom would then be reached first from its own range, not from the
// range before, and be summed out of order at every boundary).
TEST(ForceLog, ALayoutKeptAcrossAFailedCallSumsInTheSerialOrder) {
  const long long overflow = static_cast<long long>(RecordPool::chunks) * RecordPool::chunk + 1;
  const auto reference = forces_after(Ring::both_ways, {1, 0}, 1);
  static const int mirror[1] = {};  // run_units only asks whether there is one
  bl.mirror = mirror;
  for (int threads : {2, 3, 4, 8}) {
    bl.layout_key = 1;
    EXPECT_TRUE(forces_after(Ring::both_ways, {1, 0}, threads) == reference) << "first call on " << threads;
    bl.layout_key = 2;
    forces_after(Ring::ends_only, {1, overflow}, threads);
    bl.layout_key = 1;
    EXPECT_TRUE(forces_after(Ring::both_ways, {1, 0}, threads) == reference) << "after the failed call on " << threads;
  }
  bl.mirror = nullptr;
  omp_set_num_threads(1);
}

// Units that fail: the error is the one the serial loop meets first, on any
// number of threads.
TEST(ForceLog, TheFirstErrorInUnitOrderIsThrown) {
  const auto failing = [](int first, int last, auto&) {
    for (int u = first; u < last; ++u)
      if (u == 100 || u == 450) throw std::runtime_error("unit " + std::to_string(u));
  };
  for (int threads : {1, 2, 3, 4, 8}) {
    fill_ring(Ring::both_ways);
    omp_set_num_threads(threads);
    try {
      force_log.run_units(ring_atoms, 2, failing);
      ADD_FAILURE() << "no error on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unit 100") << threads << " threads";
    }
  }
  omp_set_num_threads(1);
}

}  // namespace
}  // namespace covmd
