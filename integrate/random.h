// Multiplicative congruential generator modulo 2^48, state held as two 24-bit
// halves in doubles so that every product is exact.
#pragma once

#include <cstdint>

namespace covmd {

void setrn(double seed);
double rannum();

// The generator's numbers from its current state, as one 48-bit integer
// stepped by integer products: the numbers of rannum to the bit, and a jump
// over numbers not needed costs one product. save() puts the state back.
class RandomSequence {
 public:
  RandomSequence();
  double next() {
    state_ = (state_ * multiplier_) & mask;
    return static_cast<double>(state_ >> 24) / 16777216.0;
  }
  void skip(int count) {
    for (int k = 0; k < count; ++k) state_ = (state_ * multiplier_) & mask;
  }
  void save() const;

 private:
  static constexpr std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
  std::uint64_t multiplier_;
  std::uint64_t state_;
};
void setran();  // seeds from PSEED, replaces PSEED, restores a carried state

}  // namespace covmd
