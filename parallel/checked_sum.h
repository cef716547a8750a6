// A fixed-point sum (parallel/fixed_sum.h) that keeps its verdict: value()
// is NaN once a term was refused (not finite, or too large for the format),
// so that a guard downstream reports it as any other non-finite value.
//
// The sums over atoms of the integrator, the thermostats, the outputs and the
// minimiser use it: any split of the atoms (threads, ranks) gives the bits of
// one loop; parallel/rank_sum.h adds the parts of several ranks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "parallel/fixed_sum.h"

namespace covmd {

template <class Format>
class CheckedSum {
 public:
  void add(double x) { ok_ &= sum_.add(x); }
  void merge(const CheckedSum& o) { ok_ &= o.ok_ & sum_.add(o.sum_); }
  double value() const { return ok_ ? sum_.value() : std::numeric_limits<double>::quiet_NaN(); }
  const Format& fixed() const { return sum_; }
  bool ok() const { return ok_; }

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
