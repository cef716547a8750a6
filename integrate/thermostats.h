// Temperature control of the run modes.
#pragma once

namespace covmd {

void setgle();   // thermostat constants
void thermos();  // the thermostat of the run mode, between forces and corrector
void bere();     // force coupling (mode 1) or velocity rescaling (mode 5)

void gleq();  // Langevin friction and random forces on the bath atoms (mode -1)
void zero();  // all velocities to zero (mode 2)
void hoov();  // Gaussian isokinetic constraint force on all atoms (mode 3)

}  // namespace covmd
