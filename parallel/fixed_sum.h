// Sums of doubles that do not depend on the order of their terms.
//
// A FixedSum<words, fraction_bits> is a two's-complement integer of
// 64 * words bits that counts units of 2^-fraction_bits. Each term is
// rounded once to that unit (to nearest, ties to even, on the term alone) and
// then added exactly, so any order of the same terms, on any thread or rank,
// gives the same bits; partial sums merge to the same bits as well.
// `value()` is the sum rounded once to the nearest double.
//
// Layout: w[0] holds the lowest 64 bits, w[words - 1] the highest, whose top
// bit is the sign. With integer_bits = 64 * words - 1 - fraction_bits the sum
// stays within +-2^integer_bits.
//
// Overflow is decided by the terms, so that it does not depend on their
// order either: a term must satisfy |x| < 2^(integer_bits - headroom_bits);
// `add` refuses a NaN, an infinity or a larger term (adds nothing and returns
// false). Up to 2^headroom_bits terms then cannot leave the range whatever
// their order. Beyond that, an addition of a term or of another sum that
// leaves the range returns false too (its signed carry is checked); the
// value is then meaningless. The caller keeps the verdict: the sum itself is
// its words alone, so that a per-atom array of sums stays dense.
//
// Forces and energies: ForceSum = FixedSum<2, 64> has the unit 2^-64 =
// 5.4e-20 (eV/A or eV), takes terms below 2^31 = 2.1e9 and holds sums
// within +-2^63 = 9.2e18. A term of magnitude 2^-12 = 2.4e-4 or more is a
// whole number of units and enters exactly; a smaller one is rounded by at
// most half a unit.
//
// The two- and three-word formats round with floating-point additions, and
// the two-word one converts back through a 64-bit conversion: both assume
// the default rounding mode (to nearest), which nothing in covmd changes.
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
  // The three-word format with 96 fraction bits rounds with floating-point
  // additions (add_three_words), which take terms below 2^51.
  static constexpr bool three_word_split = words == 3 && fraction_bits == 96;
  // Binary exponent of the largest term accepted: |x| < 2^max_exponent.
  static constexpr int max_exponent = three_word_split ? 50 : integer_bits - headroom_bits;
  static_assert(max_exponent > 0, "too few integer bits for the headroom");

  // Adds x rounded to the unit; false when x is refused or the sum overflows.
  [[nodiscard]] bool add(double x) {
    if constexpr (words == 2) {
      return add_two_words(x);
    } else if constexpr (three_word_split) {
      return add_three_words(x);
    } else {
      return add_any(x);
    }
  }

  // Adds another sum of the same format; false when the sum overflows.
  [[nodiscard]] bool add(const FixedSum& o) {
    const std::uint64_t top = w_[words - 1];
    unsigned char carry = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t a = w_[i];
      const std::uint64_t t = a + o.w_[i];
      const std::uint64_t r = t + carry;
      carry = (t < a) | (r < t);
      w_[i] = r;
    }
    return in_range(top, o.w_[words - 1]);
  }

  // The sum rounded to the nearest double (ties to even).
  double value() const {
    if constexpr (words == 2) {
      // The magnitude's top 64 bits, with one sticky bit for any set below
      // them, convert to the double the whole magnitude rounds to (to
      // nearest, ties to even: the rounding happens at bit 11 of those 64);
      // the power of two after it is exact. (The compiler's conversion of a
      // 128-bit integer gives the same, through a slower library call.)
      const bool negative = (w_[1] >> 63) != 0;
      std::uint64_t lo = w_[0];
      std::uint64_t hi = w_[1];
      if (negative) {
        lo = ~lo + 1;
        hi = ~hi + (lo == 0);
      }
      double magnitude;
      if (hi == 0) {
        magnitude = static_cast<double>(lo) * (1.0 / power_of_two(fraction_bits));
      } else {
        const int lz = std::countl_zero(hi);
        const std::uint64_t top = lz == 0 ? hi : (hi << lz) | (lo >> (64 - lz));
        const std::uint64_t rest = lz == 0 ? lo : lo << lz;
        const int exponent = 64 - lz - fraction_bits;
        const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
        magnitude = static_cast<double>(top | (rest != 0)) * scale;
      }
      return negative ? -magnitude : magnitude;
    }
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

  // The words, lowest first: what a message between ranks carries.
  const std::uint64_t* words_data() const { return w_; }
  std::uint64_t* words_data() { return w_; }
  bool operator==(const FixedSum& o) const {
    for (int i = 0; i < words; ++i)
      if (w_[i] != o.w_[i]) return false;
    return true;
  }

 private:
  // The same for any number of words, from the bits of x.
  bool add_any(double x) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((b >> 52) & 0x7ff);
    // |x| < 2^max_exponent holds exactly when the unbiased exponent is below
    // max_exponent; NaN and infinity carry the largest exponent.
    if (biased - 1023 >= max_exponent) return false;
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
      if (mantissa == 0) return true;
    }
    const int k = shift / 64;
    const int s = shift % 64;
    const std::uint64_t lo = mantissa << s;
    const std::uint64_t hi = s == 0 ? 0 : mantissa >> (64 - s);
    return b >> 63 ? subtract_at(k, lo, hi) : add_at(k, lo, hi);
  }

  // Two words, without a branch or a conversion instruction. Adding
  // 1.5 * 2^(52 - p) to a number below 2^(51 - p) in magnitude rounds it to a
  // multiple of 2^-p (to nearest, ties to even, in the default rounding
  // mode) and leaves the multiple, as an integer, in the low bits of the
  // result. So a = x rounded to 2^-p (p = fraction_bits - 48; |x| <
  // 2^max_exponent keeps it below 2^47 units), then the rest b = x - a,
  // exact (a multiple of the unit of x, at most 2^-p-1), rounded to the unit,
  // below 2^47 units. Since a * 2^48 is even in units, a * 2^48 + b is x
  // rounded to the unit, ties to even, as add_any forms it.
  bool add_two_words(double x) {
    constexpr double limit = power_of_two(max_exponent);
    constexpr double coarse = 1.5 * power_of_two(52) / power_of_two(fraction_bits - 48);
    constexpr double fine = 1.5 * power_of_two(52) / power_of_two(fraction_bits);
    static_assert(max_exponent + fraction_bits - 48 <= 47);
    if (!(std::fabs(x) < limit)) return false;
    const double shifted = x + coarse;
    const double a = shifted - coarse;
    const double rest = (x - a) + fine;
    const std::int64_t high = std::bit_cast<std::int64_t>(shifted) - std::bit_cast<std::int64_t>(coarse);
    const std::int64_t low = std::bit_cast<std::int64_t>(rest) - std::bit_cast<std::int64_t>(fine);
    const __int128 term = static_cast<__int128>(high) * (static_cast<__int128>(1) << 48) + low;
    __int128 sum = static_cast<__int128>((static_cast<unsigned __int128>(w_[1]) << 64) | w_[0]);
    const bool overflow = __builtin_add_overflow(sum, term, &sum);
    w_[0] = static_cast<std::uint64_t>(sum);
    w_[1] = static_cast<std::uint64_t>(static_cast<unsigned __int128>(sum) >> 64);
    return !overflow;
  }

  // Three words, the same way in three pieces: x rounded to a whole number
  // (k0, below 2^50), the rest (at most 1/2, exact) rounded to 2^-48 (k1),
  // the rest of that (at most 2^-49, exact) rounded to 2^-96 (k2). Both
  // first pieces are exact parts of x and k0 * 2^96 + k1 * 2^48 is even in
  // units, so k0 * 2^96 + k1 * 2^48 + k2 is x rounded to the unit, ties to
  // even, as add_any forms it.
  bool add_three_words(double x) {
    constexpr double limit = power_of_two(max_exponent);
    constexpr double c0 = 1.5 * power_of_two(52);
    constexpr double c1 = c0 / power_of_two(48);
    constexpr double c2 = c1 / power_of_two(48);
    if (!(std::fabs(x) < limit)) return false;
    const double s0 = x + c0;
    const double r1 = x - (s0 - c0);
    const double s1 = r1 + c1;
    const double r2 = r1 - (s1 - c1);
    const double s2 = r2 + c2;
    const std::int64_t k0 = std::bit_cast<std::int64_t>(s0) - std::bit_cast<std::int64_t>(c0);
    const std::int64_t k1 = std::bit_cast<std::int64_t>(s1) - std::bit_cast<std::int64_t>(c1);
    const std::int64_t k2 = std::bit_cast<std::int64_t>(s2) - std::bit_cast<std::int64_t>(c2);
    // The term as three words: k1 * 2^48 + k2 sign-extended, plus k0 at bit 96.
    const __int128 v = static_cast<__int128>(k1) * (static_cast<__int128>(1) << 48) + k2;
    const std::uint64_t v0 = static_cast<std::uint64_t>(v);
    const std::uint64_t v1 = static_cast<std::uint64_t>(static_cast<unsigned __int128>(v) >> 64);
    const std::uint64_t v2 = v < 0 ? ~std::uint64_t{0} : 0;
    const std::uint64_t h1 = static_cast<std::uint64_t>(k0) << 32;
    const std::uint64_t h2 = static_cast<std::uint64_t>(k0 >> 32);
    const std::uint64_t t1 = v1 + h1;
    const std::uint64_t t2 = v2 + h2 + (t1 < v1);
    const std::uint64_t top = w_[2];
    const std::uint64_t r0 = w_[0] + v0;
    const unsigned char carry0 = r0 < v0;
    const std::uint64_t a1 = w_[1] + t1;
    const std::uint64_t r1w = a1 + carry0;
    const unsigned char carry1 = (a1 < t1) | (r1w < a1);
    w_[0] = r0;
    w_[1] = r1w;
    w_[2] = top + t2 + carry1;
    return in_range(top, t2);
  }

  static constexpr double power_of_two(int n) {
    double p = 1.0;
    for (int k = 0; k < n; ++k) p *= 2.0;
    return p;
  }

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

  // False on overflow of a signed addition: operands of one sign, a result of the other.
  bool in_range(std::uint64_t before, std::uint64_t addend_top) const {
    const std::uint64_t after = w_[words - 1];
    return (((before ^ after) & ~(before ^ addend_top)) >> 63) == 0;
  }

  // Adds hi:lo at word k (the term is positive).
  bool add_at(int k, std::uint64_t lo, std::uint64_t hi) {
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
    return in_range(top, 0);
  }

  // Subtracts hi:lo at word k (the term is negative).
  bool subtract_at(int k, std::uint64_t lo, std::uint64_t hi) {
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
    return in_range(top, ~std::uint64_t{0});
  }

  std::uint64_t w_[words] = {};
};

// The format of force and energy sums.
using ForceSum = FixedSum<2, 64>;
// The format of sums whose terms may be large (kinetic energies of a run that
// heats up, the minimiser's products): terms below 2^50 = 1.1e15, unit
// 2^-96 = 1.3e-29, sums within +-2^95.
using WideSum = FixedSum<3, 96>;

}  // namespace covmd
