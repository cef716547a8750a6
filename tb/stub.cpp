// Placeholder until the tight-binding model is built.
#include "tb/tight_bind.h"

namespace covmd {

void tight_bind() {}

}  // namespace covmd
