// Multiplicative congruential generator X <- A X mod 2^48 with A = 11^13.
//
// X = X1 M + X2 with M = 2^24 is held as the two halves rng_state_high (X1)
// and rng_state_low (X2) in doubles; A = A1 M + A2 likewise. Every product of
// two halves is below 2^48, so all arithmetic below is exact in double
// precision. X2 is odd from seeding on, and A is odd, so X never becomes 0.
#include "integrate/random.h"

#include <cmath>

#include "core/common_n.h"
#include "core/rng_hooks.h"

namespace covmd {

namespace {

double mod(double x, double y) { return x - y * std::trunc(x / y); }

}  // namespace

void setrn(double seed) {
  const double m = 16777216.0;
  sim.rng_modulus = m;
  sim.rng_mult_high = 2057713.0;
  sim.rng_mult_low = 16676923.0;
  // the first 48 bits of the seed's fraction
  const double t = std::trunc(seed * m * m);
  sim.rng_state_high = mod(std::trunc(t / m), m);
  const double low = t - std::trunc(t / m) * m;
  sim.rng_state_low = 2.0 * std::trunc(low / 2.0) + 1.0;
}

double rannum() {
  const double m = sim.rng_modulus;
  const double p = sim.rng_mult_low * sim.rng_state_low;
  const double q = std::trunc(p / m);  // carry into the upper half
  const double lo = p - m * q;
  const double hi = mod(mod(sim.rng_mult_high * sim.rng_state_low, m) + q +
                            mod(sim.rng_mult_low * sim.rng_state_high, m),
                        m);
  sim.rng_state_high = hi;
  sim.rng_state_low = lo;
  return hi / m;
}

RandomSequence::RandomSequence()
    : multiplier_(static_cast<std::uint64_t>(sim.rng_mult_high) << 24 | static_cast<std::uint64_t>(sim.rng_mult_low)),
      state_(static_cast<std::uint64_t>(sim.rng_state_high) << 24 | static_cast<std::uint64_t>(sim.rng_state_low)) {}

void RandomSequence::save() const {
  sim.rng_state_high = static_cast<double>(state_ >> 24);
  sim.rng_state_low = static_cast<double>(state_ & 0xffffff);
}

void setran() {
  setrn(sim.PSEED);
  sim.PSEED = rannum();
  setran_hook();
}

}  // namespace covmd
