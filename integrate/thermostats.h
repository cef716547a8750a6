// Temperature control of the run modes.
#pragma once

namespace covmd {

void setgle();   // thermostat constants
void thermos();  // the thermostat of the run mode, between forces and corrector
void bere();     // force coupling (mode 1) or velocity rescaling (mode 5)

}  // namespace covmd
