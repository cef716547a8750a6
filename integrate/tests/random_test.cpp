// The 48-bit generator against known sequences and against the same recurrence
// computed in 64-bit integers.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/common_n.h"
#include "integrate/random.h"

namespace covmd {
namespace {

constexpr std::uint64_t multiplier = 34522712143931ULL;  // 11^13
constexpr std::uint64_t mask48 = (std::uint64_t{1} << 48) - 1;

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_state();
    setin();
  }
};

struct KnownSequence {
  const char* name;
  double seed;
  double first[3];
};

TEST_F(RandomTest, KnownSequencesFromSeed) {
  const KnownSequence cases[] = {
      {"seed 0", 0.0, {0.12264925241470337, 0.2651349902153015, 0.011774718761444092}},
      {"seed 0.5", 0.5, {0.6226492524147034, 0.7651349902153015, 0.5117747187614441}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    setrn(row.seed);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rannum(), row.first[k]) << "draw " << k + 1;
  }
}

TEST_F(RandomTest, SeedZeroGivesStateZeroOneAndTheConstants) {
  setrn(0.0);
  EXPECT_EQ(sim.rng_state_high, 0.0);
  EXPECT_EQ(sim.rng_state_low, 1.0);
  EXPECT_EQ(sim.rng_modulus, 16777216.0);
  EXPECT_EQ(sim.rng_mult_high, 2057713.0);
  EXPECT_EQ(sim.rng_mult_low, 16676923.0);
  EXPECT_EQ(rannum(), 2057713.0 / 16777216.0);
}

TEST_F(RandomTest, EvenLowHalfOfTheSeedIsMadeOdd) {
  // 2^-47: the seed's 48 bits are ...0010, so the low half 2 becomes 3.
  setrn(1.0 / 140737488355328.0);
  EXPECT_EQ(sim.rng_state_high, 0.0);
  EXPECT_EQ(sim.rng_state_low, 3.0);
  // Upper half taken from the leading 24 bits.
  setrn(0.75);
  EXPECT_EQ(sim.rng_state_high, 0.75 * 16777216.0);
  EXPECT_EQ(sim.rng_state_low, 1.0);
}

TEST_F(RandomTest, AgreesWithIntegerRecurrenceOverManyDraws) {
  const double seeds[] = {0.0, 0.5, 0.123456789, 0.987654321, 0.3141592653589793};
  for (double seed : seeds) {
    SCOPED_TRACE(seed);
    setrn(seed);
    std::uint64_t x = (static_cast<std::uint64_t>(seed * 281474976710656.0) & mask48) | 1;
    for (int k = 0; k < 200000; ++k) {
      x = (multiplier * x) & mask48;  // wrap-around mod 2^64 keeps the low 48 bits right
      const double expected = static_cast<double>(x >> 24) / 16777216.0;
      const double u = rannum();
      ASSERT_EQ(u, expected) << "draw " << k + 1;
      ASSERT_LT(u, 1.0);
      ASSERT_GE(u, 0.0);
    }
    EXPECT_EQ(sim.rng_state_high, static_cast<double>(x >> 24));
    EXPECT_EQ(sim.rng_state_low, static_cast<double>(x & 0xffffff));
  }
}

TEST_F(RandomTest, SetranReplacesSeedByFirstDraw) {
  sim.PSEED = 0.5;
  setran();
  EXPECT_EQ(sim.PSEED, 0.6226492524147034);
  EXPECT_EQ(rannum(), 0.7651349902153015);
}

TEST_F(RandomTest, SetranRestoresCarriedState) {
  // A state carried from an earlier run: seed 0 after one draw.
  setrn(0.0);
  rannum();
  sim.saved_rng_state[0] = sim.rng_state_high;
  sim.saved_rng_state[1] = sim.rng_state_low;

  sim.PSEED = 0.5;
  setran();
  EXPECT_EQ(sim.PSEED, 0.6226492524147034);  // the header still shows the seed's draw
  EXPECT_EQ(rannum(), 0.2651349902153015);    // but the sequence continues the carried one
}

}  // namespace
}  // namespace covmd
