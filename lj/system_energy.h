// The Lennard-Jones energy of the whole system on several ranks.
#pragma once

namespace covmd {

// The energy ljguts sums on one rank, to the bit: every pair energy of the
// rows of the owned atoms, taken to rank 0 in atom order and added there in
// list order; every rank gets the sum. Call after ljguts, before the
// positions are copied for the next force evaluation.
double lj_energy_of_system();

}  // namespace covmd
