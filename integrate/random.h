// Multiplicative congruential generator modulo 2^48, state held as two 24-bit
// halves in doubles so that every product is exact.
#pragma once

namespace covmd {

void setrn(double seed);
double rannum();
void setran();  // seeds from PSEED, replaces PSEED, restores a carried state

}  // namespace covmd
