// Placeholder until the silicon/germanium term is built.
#include "bondorder/neighbor_list.h"

namespace covmd {

void sili_germ() {}

}  // namespace covmd
