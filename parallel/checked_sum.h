// A fixed-point sum (parallel/fixed_sum.h) that keeps its verdict: value()
// is NaN once a term was refused (not finite, or too large for the format),
// so that a guard downstream reports it as any other non-finite value.
//
// The sums over atoms of the integrator, the thermostats, the outputs and the
// minimiser use it: any split of the atoms (threads, ranks) gives the bits of
// one loop. total() is the value of the sum over every rank: with several
// ranks, reduce_fixed_sums all-reduces the integers first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "parallel/fixed_sum.h"

namespace covmd {

// For several ranks: when set, all-reduces, in place on every rank, `count`
// sums of `words` 64-bit words each (lowest first, two's complement: an
// addition with carry, as FixedSum::add does) and their verdicts (`ok`, an
// AND). Null on one rank, where total() is value().
inline void (*reduce_fixed_sums)(std::uint64_t* words, int words_per_sum, int count, bool* ok) = nullptr;

template <class Format>
class CheckedSum {
 public:
  void add(double x) { ok_ &= sum_.add(x); }
  void merge(const CheckedSum& o) { ok_ &= o.ok_ & sum_.add(o.sum_); }
  double value() const { return ok_ ? sum_.value() : std::numeric_limits<double>::quiet_NaN(); }
  const Format& fixed() const { return sum_; }
  bool ok() const { return ok_; }

  // The value of the sum over every rank (this rank's part all-reduced).
  double total() {
    all_reduce(this, 1);
    return value();
  }
  // Each of sums[0..count-1] made the sum over every rank.
  static void all_reduce(CheckedSum* sums, int count) {
    if (reduce_fixed_sums == nullptr) return;
    constexpr int words = Format::bits / 64;
    constexpr int batch = 16;
    std::uint64_t buffer[batch * words];
    bool ok[batch];
    for (int first = 0; first < count; first += batch) {
      const int n = std::min(batch, count - first);
      for (int k = 0; k < n; ++k) {
        std::copy_n(sums[first + k].sum_.words_data(), words, buffer + k * words);
        ok[k] = sums[first + k].ok_;
      }
      reduce_fixed_sums(buffer, words, n, ok);
      for (int k = 0; k < n; ++k) {
        std::copy_n(buffer + k * words, words, sums[first + k].sum_.words_data());
        sums[first + k].ok_ = ok[k];
      }
    }
  }

 private:
  Format sum_;
  bool ok_ = true;
};

// Sums over atoms of the motion (kinetic energies, thermostat products):
// terms up to 1.1e15, resolved to 1.3e-29 (parallel/fixed_sum.h).
using MotionSum = CheckedSum<WideSum>;
// Dot products of the minimiser: terms up to 2^73 (a gradient times a
// position over a curvature), resolved to 2^-150 = 7e-46, far below the
// rounding of the products themselves near convergence.
using DotSum = CheckedSum<FixedSum<4, 150>>;

}  // namespace covmd
