// Placeholder until the bond-order model is built: no tables, no forces.
#include "bondorder/bondorder.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"

namespace covmd {

BondOrderParams bo;
BondOrderList bl;

void param() {}
void mtable() {}
void caguts() {}

}  // namespace covmd
