// Placeholder until the Lennard-Jones term is built.
#include "lj/lj.h"

namespace covmd {

void ljparam() {}
void ljguts() {}

}  // namespace covmd
