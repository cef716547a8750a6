// Placeholder until the minimiser is built.
#include "minimize/minimize.h"

namespace covmd {

void minimize() {}

}  // namespace covmd
