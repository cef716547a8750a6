// run_units on 1, 2, 3, 4 and 8 threads against a plain reference of what it
// promises (each unit's contributions to an atom summed in doubles in the
// unit's order, every such sum and the force before added as ForceSum
// terms), bit for bit, on a ring of atoms whose ends are neighbours, so that
// the last range of units touches the first atoms; with a hub, atom 1 is
// every atom's neighbour and receives forces from every range. The forces
// span twenty-five orders of magnitude, so that rounding them anywhere else
// changes bits. Then the AVX2 and portable splits, the units of owned atoms
// only, the exchange hook, refused sums and errors.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bondorder/many_body_forces.h"
#include "bondorder/neighbor_list.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/finite_check.h"
#include "core/tally.h"

namespace covmd {
namespace {

constexpr int ring_atoms = 600;

// A value from (i, j, k) with a random sign and a magnitude of 1e-20 .. 1e5.
double scrambled(std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  std::uint64_t z = i * 0x9e3779b97f4a7c15ULL ^ j * 0xbf58476d1ce4e5b9ULL ^ k * 0x94d049bb133111ebULL;
  z = (z ^ (z >> 31)) * 0xd6e8feb86659fd93ULL;
  z ^= z >> 32;
  const double unit = static_cast<double>(z >> 11) * 0x1.0p-53;
  const int exponent = static_cast<int>(z % 26) - 20;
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

// Records every pair force of one unit, for the reference.
struct Recorder {
  std::vector<std::pair<int, std::array<double, 3>>> terms;
  void pair(int a, int b, const double (&d)[3], const double (&)[3]) {
    terms.push_back({a, {d[0], d[1], d[2]}});
    terms.push_back({b, {-d[0], -d[1], -d[2]}});
  }
};

// The forces run_units promises for units 1..units of the filled ring (those
// for which `runs` holds, when given).
std::vector<double> reference_forces(const RingBody& body, int units, bool (*runs)(int) = nullptr) {
  std::vector<ForceSum> sums(3 * (ring_atoms + 1));
  for (int a = 1; a <= ring_atoms; ++a)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(sums[3 * a + c].add(sim.atom_force[c][a]));
  for (int u = 0; u < units; ++u) {
    if (runs != nullptr && !runs(u + 1)) continue;
    Recorder unit;
    body(u, u + 1, unit);
    // Each atom's contributions in order; a unit that touches more atoms
    // than UnitSums has rows for adds its sums so far when the next one comes.
    std::map<int, std::array<double, 3>> per_atom;
    const auto add_sums = [&] {
      for (const auto& [a, f] : per_atom)
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(sums[3 * a + c].add(f[c]));
      per_atom.clear();
    };
    for (const auto& [a, d] : unit.terms) {
      if (per_atom.count(a) == 0 && static_cast<int>(per_atom.size()) == UnitSums::capacity) add_sums();
      auto [it, fresh] = per_atom.try_emplace(a, d);
      if (!fresh)
        for (int c = 0; c < 3; ++c) it->second[c] += d[c];
    }
    add_sums();
  }
  std::vector<double> forces;
  for (int a = 1; a <= ring_atoms; ++a)
    for (int c = 0; c < 3; ++c) forces.push_back(sums[3 * a + c].value());
  return forces;
}

double unit_energy(int a) { return scrambled(a, 0, 99); }

std::vector<double> forces_after(const RingBody& body, int threads) {
  omp_set_num_threads(threads);
  many_body.run_units(2, body, unit_energy);
  omp_set_num_threads(1);
  std::vector<double> forces;
  for (int a = 1; a <= ring_atoms; ++a)
    for (int c = 0; c < 3; ++c) forces.push_back(sim.atom_force[c][a]);
  return forces;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TEST(ManyBodyForces, EveryThreadCountGivesTheFixedPointSumOfTheUnitSums) {
  struct Case {
    const char* name;
    Ring ring;
    RingBody body;
  };
  const Case cases[] = {
      {"ring", Ring::both_ways, {1, 0}},
      {"ring, many contributions per unit and atom", Ring::both_ways, {40, 0}},
      {"ring with a hub: forces from every range on one atom", Ring::with_hub, {1, 0}},
      {"ring in one direction (a list that is not symmetric)", Ring::one_way, {1, 0}},
      {"more touched atoms than a unit's rows: flushed within the unit", Ring::both_ways, {1, 3000}},
  };
  for (const Case& c : cases) {
    fill_ring(c.ring);
    const auto reference = reference_forces(c.body, ring_atoms);
    for (int threads : {1, 2, 3, 4, 8}) {
      fill_ring(c.ring);
      term_sums = TermSums{};
      EXPECT_TRUE(same_bits(forces_after(c.body, threads), reference)) << c.name << " on " << threads << " threads";
      ForceSum energy;
      for (int a = 1; a <= ring_atoms; ++a) ASSERT_TRUE(energy.add(unit_energy(a)));
      EXPECT_TRUE(term_sums.ok && term_sums.energy == energy) << c.name << " energy on " << threads << " threads";
    }
  }
}

TEST(ManyBodyForces, ThePortableSplitGivesTheBitsOfTheAvx2Split) {
  // Ties at 2^-65 and 2^-17, values near the limit, signed zeros, tiny and subnormal values.
  std::vector<double> values = {0.0, -0.0, 0x1p-65, -0x1p-65, 3 * 0x1p-65, 0x1p-17, -0x1p-17, 3 * 0x1p-17,
                                0x1.fffffffffffffp23, -0x1.fffffffffffffp23, 1e-300, 4.9e-324, 1.0 / 3.0};
  for (int n = 0; n < 2000; ++n) values.push_back(scrambled(n, 5, 6));
  const int rows = static_cast<int>(values.size()) / 3;
  std::vector<double> flat(4 * rows);
  std::vector<int> atom(rows);
  for (int k = 0; k < rows; ++k) {
    for (int c = 0; c < 3; ++c) flat[4 * k + c] = values[3 * k + c];
    flat[4 * k + 3] = 0.0;
    atom[k] = 1 + k % 7;  // several rows to an atom
  }
  alignas(32) static double sum[1000][4];
  ASSERT_LE(rows, 1000);
  std::memcpy(sum, flat.data(), flat.size() * sizeof(double));
  static SplitForce portable[8], avx2[8];
  int low[2] = {8, 8}, high[2] = {0, 0};
  EXPECT_EQ(add_split_portable(sum, atom.data(), rows, portable, low[0], high[0]), 0);
  EXPECT_EQ(add_split_avx2(sum, atom.data(), rows, avx2, low[1], high[1]), 0);
  for (int way = 0; way < 2; ++way) EXPECT_TRUE(low[way] == 1 && high[way] == 7) << "touched atoms, way " << way;
  for (int a = 1; a < 8; ++a) {
    EXPECT_EQ(std::memcmp(&portable[a], &avx2[a], sizeof(SplitForce)), 0) << "atom " << a;
    for (int c = 0; c < 3; ++c) {
      ForceSum expected;
      for (int k = 0; k < rows; ++k)
        if (atom[k] == a) {
          ASSERT_TRUE(expected.add(sum[k][c]));
        }
      EXPECT_TRUE(split_value(portable[a], c) == expected) << "atom " << a << " component " << c;
    }
  }
  // Whole evaluations with the portable code only.
  const RingBody body{3, 0};
  fill_ring(Ring::with_hub);
  const auto reference = reference_forces(body, ring_atoms);
  const bool avx2_on = split_with_avx2;
  split_with_avx2 = false;
  for (int threads : {1, 4}) {
    fill_ring(Ring::with_hub);
    EXPECT_TRUE(same_bits(forces_after(body, threads), reference)) << "portable on " << threads << " threads";
  }
  split_with_avx2 = avx2_on;
}

// Owned atoms interleaved with ghosts, as a rank holds them in atom order.
bool owned_in_ring(int a) { return a % 3 != 0; }

TEST(ManyBodyForces, OnlyTheOwnedUnitsRunAndTheExchangeAddsToTheSums) {
  const RingBody body{1, 0};
  fill_ring(Ring::both_ways);
  for (int a = 1; a <= ring_atoms; ++a) sim.atom_owned[a] = owned_in_ring(a);
  auto reference = reference_forces(body, ring_atoms, owned_in_ring);
  // What a ghost exchange would bring: atom 2 receives 1.5 in x.
  reference[3 * (2 - 1)] = [&] {
    ForceSum s;
    EXPECT_TRUE(s.add(reference[3]));
    EXPECT_TRUE(s.add(1.5));
    return s.value();
  }();
  static bool exchanged;
  many_body.owned_only = true;
  many_body.exchange_hook = [] {
    exchanged = true;
    ForceSum received;
    (void)received.add(1.5);
    (void)many_body.atom_sums()[2][0].add(received);
  };
  ForceSum owned_energy;
  for (int a = 1; a <= ring_atoms; ++a)
    if (owned_in_ring(a)) {
      ASSERT_TRUE(owned_energy.add(unit_energy(a)));
    }
  for (int threads : {1, 3, 8}) {
    fill_ring(Ring::both_ways);
    exchanged = false;
    term_sums = TermSums{};
    EXPECT_TRUE(same_bits(forces_after(body, threads), reference)) << threads << " threads";
    EXPECT_TRUE(exchanged);
    EXPECT_TRUE(term_sums.ok && term_sums.energy == owned_energy) << threads << " threads";
  }
  many_body.owned_only = false;
  many_body.exchange_hook = nullptr;
}

// A unit sum that is not finite, or too large, reaches the non-finite guard
// as a NaN force on the smallest atom that received one.
TEST(ManyBodyForces, ARefusedUnitSumIsANonFiniteForce) {
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {{"NaN", std::nan("")}, {"infinity", INFINITY}, {"2^24", 0x1p24}};
  for (const Case& c : cases) {
    const double value = c.value;
    const auto body = [value](int first, int last, auto& forces) {
      const double zero[3] = {};
      for (int u = first; u < last; ++u) {
        if (u != 300) continue;
        const double d[3] = {1.0, value, 0.0};
        forces.pair(400, 9, d, zero);
        forces.pair(17, 12, d, zero);
      }
    };
    for (int threads : {1, 2, 8}) {
      fill_ring(Ring::both_ways);
      omp_set_num_threads(threads);
      many_body.run_units(2, body, [](int) { return 0.0; });
      omp_set_num_threads(1);
      try {
        check_finite_energy("step", 3);
        ADD_FAILURE() << c.name << ": no error on " << threads << " threads";
      } catch (const FatalError& e) {
        ASSERT_FALSE(e.lines.empty());
        EXPECT_EQ(e.lines[0], " non-finite force on atom 9 at step 3") << c.name << " on " << threads;
      }
    }
  }
}

// One thread's accumulator of one atom over many flushes: the carries of the
// low integers into the high ones keep the sum exact, and a sum that would
// pass the high integer's range refuses the atom instead of wrapping.
TEST(ManyBodyForces, ManyFlushesOfOneAtomStayExactOrAreRefused) {
  static SplitForce to[4];
  static UnitRow rows[4];
  static UnitSums sums;
  const auto run = [](long flushes, auto term) {
    for (auto& f : to) f = SplitForce{};
    for (auto& r : rows) r = UnitRow{0, 0};
    sums.to = to;
    sums.rows = rows;
    sums.unit = 1;
    sums.count = 0;
    sums.low_atom = 4;
    sums.high_atom = 0;
    sums.refused_atom = 0;
    sums.flushes = 0;
    for (long n = 0; n < flushes; ++n) {
      sums.add(1, term(n), -term(n), 0.5 * term(n));
      sums.end_unit();
    }
  };
  // Terms of both signs and many sizes, three carries: against ForceSum.
  const auto mixed = [](long n) { return scrambled(n, 3, 4); };
  run(3 * carry_interval + 7, mixed);
  EXPECT_EQ(sums.refused_atom, 0);
  const double factors[3] = {1.0, -1.0, 0.5};
  for (int c = 0; c < 3; ++c) {
    ForceSum expected;
    for (long n = 0; n < 3 * carry_interval + 7; ++n) ASSERT_TRUE(expected.add(factors[c] * mixed(n)));
    EXPECT_TRUE(split_value(to[1], c) == expected) << "component " << c;
  }
  // 2^22 + 2^15 terms just below 2^24: past 2^62 in the high integer.
  run((1L << 22) + carry_interval, [](long) { return 0x1.fffffep23; });
  EXPECT_EQ(sums.refused_atom, 1);
}

// Units that fail: the error is the one met first in unit order, on any
// number of threads, and the next call starts clean.
TEST(ManyBodyForces, TheFirstErrorInUnitOrderIsThrown) {
  const auto failing = [](int first, int last, auto& forces) {
    const double zero[3] = {};
    const double d[3] = {1.0, 2.0, 3.0};
    for (int u = first; u < last; ++u) {
      forces.pair(u + 1, 1, d, zero);
      if (u == 100 || u == 450) throw std::runtime_error("unit " + std::to_string(u));
    }
  };
  const RingBody body{1, 0};
  fill_ring(Ring::both_ways);
  const auto reference = reference_forces(body, ring_atoms);
  for (int threads : {1, 2, 3, 4, 8}) {
    fill_ring(Ring::both_ways);
    omp_set_num_threads(threads);
    try {
      many_body.run_units(2, failing, unit_energy);
      ADD_FAILURE() << "no error on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unit 100") << threads << " threads";
    }
    fill_ring(Ring::both_ways);
    EXPECT_TRUE(same_bits(forces_after(body, threads), reference)) << "after the error on " << threads;
  }
  omp_set_num_threads(1);
}

}  // namespace
}  // namespace covmd
