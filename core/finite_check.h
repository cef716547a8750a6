// Guards that stop a run before a non-finite value reaches output.d or coord.d.
//
// Each check throws FatalError with one free-format line that names the
// quantity and where it appeared, for example
//   " non-finite potential energy at step 12"
//   " non-finite force on atom 3 at minimiser evaluation 40"
//   " non-finite position of atom 7 at step 5"
// `where` is the kind of point ("step", "minimiser evaluation") and `index`
// its number; a negative index is left out of the message.
#pragma once

namespace covmd {

// After a force evaluation: potential_energy and atom_force of atoms 1..np.
void check_finite_energy(const char* where, int index);

// After a step: position and deriv1..deriv3 of atoms 1..np.
void check_finite_motion(const char* where, int index);

}  // namespace covmd
