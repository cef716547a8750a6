#include "parallel/fixed_sum.h"
#include "parallel/checked_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace covmd {
namespace {

// 256 bits with the unit 2^-130: every double from 1e-20 to 1e20 is a whole
// number of units (the smallest has the unit 2^-119) and below the term limit 2^93.
using Wide = FixedSum<4, 130>;
static_assert(Wide::max_exponent == 93);
static_assert(ForceSum::integer_bits == 63 && ForceSum::max_exponent == 31);

// The sum of the terms in their order; every term must be taken.
template <class Sum>
Sum sum_of(const std::vector<double>& terms) {
  Sum s;
  for (double x : terms) EXPECT_TRUE(s.add(x)) << x;
  return s;
}

bool all_zero(const Wide& s) {
  for (int i = 0; i < 4; ++i)
    if (s.words_data()[i] != 0) return false;
  return true;
}

// Terms from 1e-20 to 1e20 in magnitude, of both signs, with full mantissas.
std::vector<double> spread_terms(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> exponent(-20.0, 20.0);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::vector<double> terms;
  for (int k = 0; k < n; ++k) {
    const double x = std::pow(10.0, exponent(gen)) * unit(gen) / 2.0;
    terms.push_back(k % 2 == 0 ? x : -x);
  }
  return terms;
}

TEST(FixedSum, ExactSumsRoundedOnceToTheNearestDouble) {
  const double u = std::ldexp(1.0, -53);  // half an ulp of 1
  const struct {
    const char* fault;
    std::vector<double> terms;
    double sum;
  } cases[] = {
      {"a small term between two large ones is lost", {1e20, 1e-20, -1e20}, 1e-20},
      {"the double sum 0.1 + 0.2 rounds before 0.3 is taken off (2^-54)", {0.1, 0.2, -0.3}, std::ldexp(1.0, -55)},
      {"a tie does not round to even", {1.0, u}, 1.0},
      {"a tie above an odd last bit does not round up", {1.0 + 2 * u, u}, 1.0 + 4 * u},
      {"a bit far below the tie is not seen (sticky bit)", {1.0, u, std::ldexp(1.0, -100)}, 1.0 + 2 * u},
      {"a negative sum rounds differently from its magnitude", {-1.0, -u, -std::ldexp(1.0, -100)}, -1.0 - 2 * u},
      {"a carry through every word of a negative sum", {-1e-20, 2e-20}, 1e-20},
      {"the sum of nothing is not +0", {}, 0.0},
      {"a sum that cancels is not +0", {1e20, -1e20, 3e-7, -3e-7}, 0.0},
  };
  for (const auto& c : cases) {
    const Wide s = sum_of<Wide>(c.terms);
    EXPECT_EQ(s.value(), c.sum) << c.fault;
    EXPECT_EQ(std::signbit(s.value()), std::signbit(c.sum)) << c.fault << " (sign of zero)";
  }
}

TEST(FixedSum, AnyOrderAndAnySplitGiveTheSameBits) {
  const std::vector<double> terms = spread_terms(4000, 1);
  const Wide in_order = sum_of<Wide>(terms);
  std::mt19937 gen(2);
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<double> shuffled = terms;
    std::shuffle(shuffled.begin(), shuffled.end(), gen);
    EXPECT_EQ(sum_of<Wide>(shuffled), in_order) << "shuffle " << trial;
    // Partial sums over uneven pieces, merged in reverse order.
    std::vector<Wide> parts(1 + trial * 3);
    for (std::size_t k = 0; k < shuffled.size(); ++k) ASSERT_TRUE(parts[(k * k) % parts.size()].add(shuffled[k]));
    Wide merged;
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) ASSERT_TRUE(merged.add(*p));
    EXPECT_EQ(merged, in_order) << "split " << trial;
  }
  // The doubles themselves depend on the order: the terms are a real test.
  double forward = 0.0, backward = 0.0;
  for (double x : terms) forward += x;
  for (auto x = terms.rbegin(); x != terms.rend(); ++x) backward += *x;
  EXPECT_NE(forward, backward);
}

TEST(FixedSum, OppositeSumsMergeToZero) {
  // -x is all ones above its lowest bits: the carry of the merge runs through every word.
  for (double x : {std::ldexp(1.0, -130), 1e-20, 1.0, 1e20}) {
    Wide a, b;
    ASSERT_TRUE(a.add(x) && b.add(-x));
    EXPECT_TRUE(b.add(a));
    EXPECT_TRUE(all_zero(b)) << x;
  }
}

TEST(FixedSum, SpreadTermsAreAddedWithoutRounding) {
  std::vector<double> terms = spread_terms(2000, 3);
  const double small = 3.0e-20;
  std::vector<double> negated;
  for (double x : terms) negated.push_back(-x);
  std::mt19937 gen(4);
  std::shuffle(negated.begin(), negated.end(), gen);
  terms.insert(terms.end(), negated.begin(), negated.end());
  EXPECT_TRUE(all_zero(sum_of<Wide>(terms)));
  terms.insert(terms.begin() + 1000, small);
  EXPECT_EQ(sum_of<Wide>(terms).value(), small);
}

TEST(FixedSum, ForceSumRoundsEachTermToItsUnit) {
  const double unit = std::ldexp(1.0, -64);
  const struct {
    const char* fault;
    double term;
    double units;  // of the sum of the term alone
  } cases[] = {
      {"a whole unit is rounded", unit, 1},
      {"a term below half a unit is kept", 0.49 * unit, 0},
      {"half a unit does not round to the even 0", 0.5 * unit, 0},
      {"one and a half units do not round to the even 2", 1.5 * unit, 2},
      {"two and a half units do not round to the even 2", 2.5 * unit, 2},
      {"a quarter above a unit is kept", 1.25 * unit, 1},
      {"the smallest subnormal is kept", std::numeric_limits<double>::denorm_min(), 0},
      {"the smallest term of the full resolution is rounded", std::ldexp(1.0, -12) * (1.0 + 0x1p-52),
       std::ldexp(1.0, 52) + 1},
      {"half the same term keeps its odd last bit", std::ldexp(1.0, -13) * (1.0 + 0x1p-52), std::ldexp(1.0, 51)},
      {"the largest term accepted is refused or rounded", std::nextafter(std::ldexp(1.0, 31), 0.0),
       std::ldexp(std::nextafter(std::ldexp(1.0, 31), 0.0), 64)},
  };
  for (const auto& c : cases) {
    for (double sign : {1.0, -1.0}) {
      ForceSum s;
      EXPECT_TRUE(s.add(sign * c.term)) << c.fault;
      EXPECT_EQ(s.value(), sign * c.units * unit) << c.fault << ", sign " << sign;
    }
  }
}

TEST(FixedSum, TwoWordsRoundAsTheGeneralWay) {
  // Terms from 1e-24 to 2e9, ties among them, each alone and all summed: the
  // same integer, and the same double from it, as three words of the same
  // unit form from the bits of each term.
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> exponent(-24.0, 9.0);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  ForceSum all;
  FixedSum<3, 64> all_wide;
  auto same = [](const ForceSum& a, const FixedSum<3, 64>& b) {
    const std::uint64_t sign = (a.words_data()[1] >> 63) != 0 ? ~std::uint64_t{0} : 0;
    return a.words_data()[0] == b.words_data()[0] && a.words_data()[1] == b.words_data()[1] &&
           b.words_data()[2] == sign;
  };
  for (int k = 0; k < 20000; ++k) {
    double x = std::pow(10.0, exponent(gen)) * unit(gen);
    if (k % 3 == 0) x = std::ldexp(std::round(std::ldexp(x, 64)), -64) + std::ldexp(1.0, -65);  // ties
    if (k % 2 == 1) x = -x;
    ForceSum one;
    FixedSum<3, 64> one_wide;
    ASSERT_TRUE(one.add(x) && one_wide.add(x));
    ASSERT_TRUE(same(one, one_wide)) << x;
    ASSERT_EQ(one.value(), one_wide.value()) << x;
    ASSERT_TRUE(all.add(x) && all_wide.add(x));
  }
  EXPECT_TRUE(same(all, all_wide));
  EXPECT_EQ(all.value(), all_wide.value());
}

TEST(FixedSum, ThreeWordsRoundAsTheGeneralWay) {
  // WideSum rounds in three floating-point pieces: terms from 1e-35 to 6e14,
  // ties at each piece's boundary among them, each alone and all summed,
  // against four words of the same unit formed from the bits of each term.
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> exponent(-35.0, 14.5);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  using General = FixedSum<4, 96>;
  auto same = [](const WideSum& a, const General& b) {
    const std::uint64_t sign = (a.words_data()[2] >> 63) != 0 ? ~std::uint64_t{0} : 0;
    for (int w = 0; w < 3; ++w)
      if (a.words_data()[w] != b.words_data()[w]) return false;
    return b.words_data()[3] == sign;
  };
  WideSum all;
  General all_general;
  for (int k = 0; k < 20000; ++k) {
    double x = std::pow(10.0, exponent(gen)) * unit(gen);
    if (k % 5 == 0) x = std::ldexp(std::round(std::ldexp(x, 96)), -96) + std::ldexp(1.0, -97);
    if (k % 5 == 1) x = std::round(x) + 0.5;
    if (k % 5 == 2) x = std::ldexp(std::round(std::ldexp(x, 48)), -48) + std::ldexp(1.0, -49);
    if (k % 2 == 1) x = -x;
    WideSum one;
    General one_general;
    ASSERT_TRUE(one.add(x) && one_general.add(x)) << x;
    ASSERT_TRUE(same(one, one_general)) << x;
    ASSERT_EQ(one.value(), one_general.value()) << x;
    ASSERT_TRUE(all.add(x) && all_general.add(x));
  }
  EXPECT_TRUE(same(all, all_general));
  EXPECT_EQ(all.value(), all_general.value());
  WideSum refused;
  for (double bad : {std::ldexp(1.0, 50), -std::ldexp(1.0, 50), std::nan("")}) EXPECT_FALSE(refused.add(bad)) << bad;
  EXPECT_TRUE(refused.add(std::nextafter(std::ldexp(1.0, 50), 0.0)));
}

TEST(FixedSum, OverflowIsReportedNotWrapped) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {std::ldexp(1.0, 31), -std::ldexp(1.0, 31), 1e20, inf, -inf, std::nan("")}) {
    ForceSum s;
    ASSERT_TRUE(s.add(1.0));
    EXPECT_FALSE(s.add(bad)) << bad;
    EXPECT_EQ(s.value(), 1.0) << bad << " was added";
  }
  // Past 2^32 terms: a sum doubled by adding it to itself, up to the range and past it.
  for (double sign : {1.0, -1.0}) {
    const double largest = sign * std::nextafter(std::ldexp(1.0, 31), 0.0);
    ForceSum s;
    ASSERT_TRUE(s.add(largest));
    for (int k = 0; k < 32; ++k) ASSERT_TRUE(s.add(ForceSum(s))) << k;
    EXPECT_EQ(s.value(), std::ldexp(largest, 32)) << sign;
    ForceSum past = s;
    EXPECT_FALSE(past.add(sign * 2048.0)) << sign << ", a term past the range";
    EXPECT_FALSE(s.add(ForceSum(s))) << sign << ", a sum past the range";
  }
  // The most negative sum is in range, one unit less is not.
  ForceSum low;
  ASSERT_TRUE(low.add(-std::ldexp(1.0, 30)));
  for (int k = 0; k < 33; ++k) ASSERT_TRUE(low.add(ForceSum(low))) << k;
  EXPECT_EQ(low.value(), -std::ldexp(1.0, 63));
  EXPECT_FALSE(low.add(-std::ldexp(1.0, -64)));
  // The same for three words, added word by word.
  using Three = FixedSum<3, 150>;  // terms below 2^9, sums within 2^41
  Three three_low;
  ASSERT_TRUE(three_low.add(-std::ldexp(1.0, 8)));
  for (int k = 0; k < 33; ++k) ASSERT_TRUE(three_low.add(Three(three_low))) << k;
  EXPECT_EQ(three_low.value(), -std::ldexp(1.0, 41));
  Three below = three_low;
  EXPECT_FALSE(below.add(-std::ldexp(1.0, -150)));
  EXPECT_FALSE(three_low.add(Three(three_low)));
  Three high;  // 2^41 - 2^-12
  ASSERT_TRUE(high.add(std::nextafter(512.0, 0.0)));
  for (int k = 0; k < 32; ++k) ASSERT_TRUE(high.add(Three(high))) << k;
  EXPECT_TRUE(high.add(std::ldexp(1.0, -13)));
  EXPECT_FALSE(high.add(std::ldexp(1.0, -13)));
}

// A refused term turns the value into NaN, and merge (how the parts of
// several ranks are added) keeps that verdict and adds the integers exactly.
TEST(CheckedSum, ARefusedTermIsNaNAndMergeKeepsTheVerdict) {
  MotionSum fine;
  fine.add(1e14);
  fine.add(-0x1p-90);
  MotionSum refused = fine;
  refused.add(std::ldexp(1.0, 50));
  EXPECT_EQ(fine.value(), 1e14);
  EXPECT_TRUE(std::isnan(refused.value()));

  MotionSum twice = fine;
  twice.merge(fine);
  EXPECT_EQ(twice.value(), 2e14 - 0x1p-89);
  MotionSum lost = fine;
  lost.merge(refused);
  EXPECT_TRUE(std::isnan(lost.value()));
}

}  // namespace
}  // namespace covmd
