// The force dispatcher and the set-up of the energy models.
#pragma once

namespace covmd {

// Clears atom_force and potential_energy, then adds the selected energy models.
void model();

// The potential energy of the whole system after model(): on one rank
// potential_energy itself, on several the sum of every rank's terms.
double system_potential_energy();

// Prepares the tables of the selected energy models once, after the input is read.
void setpp();

}  // namespace covmd
