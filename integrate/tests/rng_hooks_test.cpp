// The generator-state record at the end of coord.d: its layout, the bit-exact
// round trip through the file, and a missing or short record.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/common_n.h"
#include "core/rng_hooks.h"
#include "core/run_files.h"
#include "integrate/random.h"

namespace covmd {
namespace {

class RngHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_state();
    setin();
    char pattern[] = "/tmp/covmd_rng_hooks_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    files.coord.close();
    files.coord_out.close();
    std::filesystem::remove_all(dir_);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::string write_state(double high, double low) {
    sim.rng_state_high = high;
    sim.rng_state_low = low;
    const std::string p = path("coord_out.d");
    EXPECT_TRUE(files.coord_out.open(p));
    coord_write_hook();
    files.coord_out.close();
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Reads the record from a file holding `text`; returns what went to standard output.
  std::string read_state(const std::string& text) {
    const std::string p = path("coord.d");
    std::ofstream(p) << text;
    EXPECT_TRUE(files.coord.open(p, "coord.d"));
    ::testing::internal::CaptureStdout();
    coord_read_hook();
    return ::testing::internal::GetCapturedStdout();
  }

  std::filesystem::path dir_;
};

TEST_F(RngHooksTest, WritesLowThenHighWordsAsSignedI15) {
  // 1.0 = 0x3FF00000'00000000; 2^24 - 1 = 0x416FFFFF'E0000000, whose low word
  // has its top bit set and so is negative as a signed 32-bit integer.
  const std::string line = write_state(1.0, 16777215.0);
  EXPECT_EQ(line,
            "              0     1072693248     -536870912     1097859071\n");
}

TEST_F(RngHooksTest, StateRoundTripsBitExactlyAndResumesTheSequence) {
  setrn(0.5);
  for (int k = 0; k < 1000; ++k) rannum();
  const double high = sim.rng_state_high;
  const double low = sim.rng_state_low;
  const std::string record = write_state(high, low);
  const double next = rannum();

  clear_state();
  setin();
  EXPECT_EQ(read_state(record), " Random number generator read\n");
  EXPECT_EQ(std::bit_cast<std::uint64_t>(sim.saved_rng_state[0]), std::bit_cast<std::uint64_t>(high));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(sim.saved_rng_state[1]), std::bit_cast<std::uint64_t>(low));

  sim.PSEED = 0.25;
  setran();
  EXPECT_EQ(rannum(), next);
}

TEST_F(RngHooksTest, MissingOrShortRecordMeansNoState) {
  const char* cases[] = {"", "\n\n", "12 34 56\n"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    sim.saved_rng_state[0] = 5.0;
    sim.saved_rng_state[1] = 7.0;
    const std::string printed = read_state(text);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(sim.saved_rng_state[0], 0.0);
    EXPECT_EQ(sim.saved_rng_state[1], 0.0);
    files.coord.close();
  }
}

TEST_F(RngHooksTest, SetranHookKeepsSeededStateWhenNoneWasSaved) {
  setrn(0.5);
  const double high = sim.rng_state_high;
  const double low = sim.rng_state_low;
  setran_hook();
  EXPECT_EQ(sim.rng_state_high, high);
  EXPECT_EQ(sim.rng_state_low, low);

  // One non-zero half is enough to count as a saved state.
  sim.saved_rng_state[0] = 0.0;
  sim.saved_rng_state[1] = 3.0;
  setran_hook();
  EXPECT_EQ(sim.rng_state_high, 0.0);
  EXPECT_EQ(sim.rng_state_low, 3.0);
}

}  // namespace
}  // namespace covmd
