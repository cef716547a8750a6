// Sums of doubles that do not depend on the order of their terms.
//
// A FixedSum<words, fraction_bits> is a two's-complement integer of
// 64 * words bits that counts units of 2^-fraction_bits. Each term is
// rounded once to that unit (to nearest, ties to even, on the term alone) and
// then added exactly, so any order of the same terms, on any thread or rank,
// gives the same bits; two partial sums merge with += to the same bits as
// well. `value()` is the sum rounded once to the nearest double.
//
// Layout: w[0] holds the lowest 64 bits, w[words - 1] the highest, whose top
// bit is the sign. With integer_bits = 64 * words - 1 - fraction_bits the sum
// stays within +-2^integer_bits.
//
// Overflow is decided by the terms, so that it does not depend on their
// order either: a term must satisfy |x| < 2^(integer_bits - headroom_bits),
// and a NaN, an infinity or a larger term sets `overflow()` and adds nothing.
// Up to 2^headroom_bits terms then cannot leave the range whatever their
// order. A sum of more terms than that which does leave it (each addition
// checks its signed carry) sets the same flag; the value is then meaningless.
//
// Forces and energies: ForceSum = FixedSum<2, 64> has the unit 2^-64 =
// 5.4e-20 (eV/A or eV), takes terms below 2^31 = 2.1e9 and holds sums
// within +-2^63 = 9.2e18. A term of magnitude 2^-12 = 2.4e-4 or more is a
// whole number of units and enters exactly; a smaller one is rounded by at
// most half a unit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace covmd {

template <int words, int fraction_bits>
class FixedSum {
  static_assert(words >= 2, "a term of 53 bits spans two words");

 public:
  static constexpr int bits = 64 * words;
  static constexpr int integer_bits = bits - 1 - fraction_bits;
  static constexpr int headroom_bits = 32;
  // Binary exponent of the largest term accepted: |x| < 2^max_exponent.
  static constexpr int max_exponent = integer_bits - headroom_bits;
  static_assert(max_exponent > 0, "too few integer bits for the headroom");

  // Adds x rounded to the unit.
  void add(double x) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((b >> 52) & 0x7ff);
    // |x| < 2^max_exponent holds exactly when the unbiased exponent is below
    // max_exponent; NaN and infinity carry the largest exponent.
    if (biased - 1023 >= max_exponent) {
      overflow_ = true;
      return;
    }
    std::uint64_t mantissa = b & ((std::uint64_t{1} << 52) - 1);
    int exponent = biased - 1075;  // x = mantissa * 2^exponent
    if (biased != 0) {
      mantissa |= std::uint64_t{1} << 52;
    } else {
      exponent = -1074;
    }
    int shift = exponent + fraction_bits;  // the term in units: mantissa * 2^shift
    if (shift < 0) {
      mantissa = round_right(mantissa, -shift);
      shift = 0;
      if (mantissa == 0) return;
    }
    const int k = shift / 64;
    const int s = shift % 64;
    const std::uint64_t lo = mantissa << s;
    const std::uint64_t hi = s == 0 ? 0 : mantissa >> (64 - s);
    if (b >> 63) {
      subtract_at(k, lo, hi);
    } else {
      add_at(k, lo, hi);
    }
  }

  // Adds another sum of the same format.
  FixedSum& operator+=(const FixedSum& o) {
    const std::uint64_t top = w_[words - 1];
    unsigned char carry = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t a = w_[i];
      const std::uint64_t t = a + o.w_[i];
      const std::uint64_t r = t + carry;
      carry = (t < a) | (r < t);
      w_[i] = r;
    }
    check_sign(top, o.w_[words - 1]);
    overflow_ = overflow_ || o.overflow_;
    return *this;
  }

  // The sum rounded to the nearest double (ties to even).
  double value() const {
    std::uint64_t m[words];
    const bool negative = (w_[words - 1] >> 63) != 0;
    // The magnitude; that of the most negative sum fits as an unsigned number.
    unsigned char carry = negative;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t x = negative ? ~w_[i] : w_[i];
      m[i] = x + carry;
      carry = carry && m[i] == 0;
    }
    int top = words - 1;
    while (top >= 0 && m[top] == 0) --top;
    if (top < 0) return 0.0;
    const int high_bit = 64 * top + 63 - std::countl_zero(m[top]);
    double magnitude;
    if (high_bit < 53) {
      magnitude = std::ldexp(static_cast<double>(m[0]), -fraction_bits);
    } else {
      // The 53 bits from high_bit down, the next bit, and whether any below it is set.
      const int low = high_bit - 52;
      std::uint64_t kept = bits_from(m, low) & ((std::uint64_t{1} << 53) - 1);
      const bool half = bit(m, low - 1);
      const bool below = any_below(m, low - 1);
      if (half && (below || (kept & 1))) ++kept;  // 2^53 converts exactly
      magnitude = std::ldexp(static_cast<double>(kept), low - fraction_bits);
    }
    return negative ? -magnitude : magnitude;
  }

  bool overflow() const { return overflow_; }
  // The words, lowest first: what a message between ranks carries.
  const std::uint64_t* words_data() const { return w_; }
  std::uint64_t* words_data() { return w_; }
  bool operator==(const FixedSum& o) const {
    for (int i = 0; i < words; ++i)
      if (w_[i] != o.w_[i]) return false;
    return overflow_ == o.overflow_;
  }

 private:
  // m * 2^-n rounded to the nearest integer, ties to even (n >= 1).
  static std::uint64_t round_right(std::uint64_t m, int n) {
    if (n > 54) return 0;  // m < 2^53: below half a unit
    const std::uint64_t q = n == 64 ? 0 : m >> n;
    const std::uint64_t rest = m - (q << n);
    const std::uint64_t half = std::uint64_t{1} << (n - 1);
    return q + (rest > half || (rest == half && (q & 1)));
  }

  // The 64 bits of m from bit `low` up (low >= 0).
  static std::uint64_t bits_from(const std::uint64_t (&m)[words], int low) {
    const int k = low / 64;
    const int s = low % 64;
    std::uint64_t r = m[k] >> s;
    if (s != 0 && k + 1 < words) r |= m[k + 1] << (64 - s);
    return r;
  }
  static bool bit(const std::uint64_t (&m)[words], int i) { return (m[i / 64] >> (i % 64)) & 1; }
  // Whether any bit of m below bit i is set.
  static bool any_below(const std::uint64_t (&m)[words], int i) {
    const int k = i / 64;
    for (int j = 0; j < k; ++j)
      if (m[j] != 0) return true;
    return (m[k] & ((std::uint64_t{1} << (i % 64)) - 1)) != 0;
  }

  // Overflow of a signed addition: operands of one sign, a result of the other.
  void check_sign(std::uint64_t before, std::uint64_t addend_top) {
    const std::uint64_t after = w_[words - 1];
    overflow_ = overflow_ || (((before ^ after) & ~(before ^ addend_top)) >> 63) != 0;
  }

  // Adds hi:lo at word k (the term is positive).
  void add_at(int k, std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t top = w_[words - 1];
    std::uint64_t r = w_[k] + lo;
    std::uint64_t carry = r < lo;
    w_[k] = r;
    if (k + 1 < words) {
      const std::uint64_t t = w_[k + 1] + hi;
      r = t + carry;
      carry = (t < hi) | (r < t);
      w_[k + 1] = r;
      for (int i = k + 2; i < words && carry; ++i) carry = ++w_[i] == 0;
    }
    check_sign(top, 0);
  }

  // Subtracts hi:lo at word k (the term is negative).
  void subtract_at(int k, std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t top = w_[words - 1];
    const std::uint64_t a = w_[k];
    w_[k] = a - lo;
    std::uint64_t borrow = a < lo;
    if (k + 1 < words) {
      const std::uint64_t b = w_[k + 1];
      const std::uint64_t t = b - hi;
      w_[k + 1] = t - borrow;
      borrow = (b < hi) | (t < borrow);
      for (int i = k + 2; i < words && borrow; ++i) borrow = w_[i]-- == 0;
    }
    check_sign(top, ~std::uint64_t{0});
  }

  std::uint64_t w_[words] = {};
  bool overflow_ = false;
};

// The format of force and energy sums.
using ForceSum = FixedSum<2, 64>;

}  // namespace covmd
