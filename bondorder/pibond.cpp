// Placeholder until the carbon/hydrogen many-body term is built.
#include "bondorder/neighbor_list.h"

namespace covmd {

void pibond() {}

}  // namespace covmd
