// Names for the integer codes that the state keeps as the input files give them.
//
// The members stay plain ints (input.d and coord.d may hold any value, and an
// unnamed run mode or atom class has a meaning of its own), so each set of
// codes is an unscoped enumeration inside a namespace named after the member
// it describes: `sim.run_mode == run_mode::minimisation`,
// `sim.atom_class[i] == atom_class::fixed`.
#pragma once

namespace covmd {

// sim.run_mode, record 1 of input.d. A value not named here (0 by convention)
// runs dynamics at constant energy.
namespace run_mode {
enum : int {
  langevin = -1,          // friction and random forces on the bath atoms
  weak_coupling = 1,      // bath atoms pulled towards the target temperature by a force
  zero_velocities = 2,    // every velocity set to zero after each force evaluation
  isokinetic = 3,         // Gaussian constraint force that keeps the kinetic energy
  bath_rescaling = 5,     // bath velocities rescaled to the target after the corrector
  minimisation = 6,       // one energy minimisation, no step loop
  static_forces = 8,      // reports every step; positions and time stay as they are
};
}

// sim.potential_kind, record 3 of input.d.
namespace potential_kind {
enum : int {
  bond_order = 1,
  tight_binding = 2,
};
}

// sim.atom_class, the last column of block A of coord.d. Any other value is a
// moving atom outside the heat bath (0 by convention).
namespace atom_class {
enum : int {
  bath = 1,
  fixed = 2,
};
}

// sim.atom_type: the four type indices every run starts with. Further
// elements, known to the Lennard-Jones term only, take the indices after them.
namespace atom_type {
enum : int {
  carbon = 1,
  hydrogen = 2,
  silicon = 3,
  germanium = 4,
};
}

}  // namespace covmd
