// The force dispatcher and the set-up of the energy models.
#pragma once

namespace covmd {

// Clears atom_force and potential_energy, then adds the selected energy models.
void model();

// Prepares the tables of the selected energy models once, after the input is read.
void setpp();

}  // namespace covmd
