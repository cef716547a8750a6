// OrderedSum against the plain loop, bit for bit: blocks filled by 2, 3 and 8
// threads in whatever order they finish, and by one thread backwards, so that
// no block can be added before the last one is done. The values span forty
// orders of magnitude with both signs, so any other order of addition
// changes the bits. Many sums in a row, of changing sizes, reuse the marks
// of the ones before without clearing them.
#include "lj/ordered_sum.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace covmd {
namespace {

constexpr int max_blocks = 64;
constexpr int block_size = 7;

struct Blocks {
  std::vector<double> value;
  int count = 0;
  // s plus the values of block b, in order.
  double add(int b, double s) const {
    for (int k = b * block_size; k < (b + 1) * block_size; ++k) s += value[k];
    return s;
  }
};

// Round r: `count` blocks of values from 1e-20 to 1e20 with random signs.
Blocks blocks_of_round(int r, int count) {
  Blocks blocks;
  blocks.count = count;
  std::uint64_t z = 0x9e3779b97f4a7c15ULL * (r + 1);
  for (int k = 0; k < count * block_size; ++k) {
    z = z * 6364136223846793005ULL + 1442695040888963407ULL;
    const double magnitude = std::pow(10.0, static_cast<double>(z >> 33) / (1ULL << 31) * 40.0 - 20.0);
    blocks.value.push_back((z >> 7) & 1 ? magnitude : -magnitude);
  }
  return blocks;
}

double serial_sum(const Blocks& blocks) {
  double s = 0.0;
  for (double v : blocks.value) s += v;
  return s;
}

OrderedSum<max_blocks> sum;

TEST(OrderedSum, BlocksFilledInAnyOrderSumInBlockOrder) {
  int round = 0;
  for (int threads : {2, 3, 8})
    for (int count : {1, 5, max_blocks, 17, max_blocks, 2}) {
      const Blocks blocks = blocks_of_round(round++, count);
      const auto add = [&blocks](int b, double s) { return blocks.add(b, s); };
      sum.start(count);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
      for (int b = 0; b < count; ++b) sum.done(b, add);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(sum.finish(add)), std::bit_cast<std::uint64_t>(serial_sum(blocks)))
          << count << " blocks on " << threads << " threads";
    }
}

TEST(OrderedSum, BlocksDoneBackwardsWaitForTheFirst) {
  const Blocks blocks = blocks_of_round(99, max_blocks);
  int added = 0;
  const auto add = [&](int b, double s) {
    ++added;
    return blocks.add(b, s);
  };
  sum.start(max_blocks);
  for (int b = max_blocks - 1; b > 0; --b) sum.done(b, add);
  EXPECT_EQ(added, 0);
  sum.done(0, add);
  EXPECT_EQ(added, max_blocks);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(sum.finish(add)), std::bit_cast<std::uint64_t>(serial_sum(blocks)));
  EXPECT_EQ(added, max_blocks);
}

// A new sum does not take the marks of the last one for its own: with only
// its first block done, nothing further is added before finish.
TEST(OrderedSum, MarksOfTheLastSumDoNotCount) {
  const Blocks blocks = blocks_of_round(7, 4);
  const auto add = [&blocks](int b, double s) { return blocks.add(b, s); };
  sum.start(4);
  for (int b = 0; b < 4; ++b) sum.done(b, add);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(sum.finish(add)), std::bit_cast<std::uint64_t>(serial_sum(blocks)));
  int added = 0;
  const auto counted = [&](int b, double s) {
    ++added;
    return blocks.add(b, s);
  };
  sum.start(4);
  sum.done(0, counted);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(sum.finish(counted)), std::bit_cast<std::uint64_t>(serial_sum(blocks)));
  EXPECT_EQ(added, 4);
}

}  // namespace
}  // namespace covmd
