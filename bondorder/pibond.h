// State of the carbon/hydrogen many-body term that outlives one bond.
#pragma once

#include "core/common_n.h"

namespace covmd {

// Neighbours (other than the partner) one side of a bond may have; more stops the run.
inline constexpr int pibond_side_capacity = 250;

// coordination[t][i], t = 1 carbon, 2 hydrogen: 1 + the sum of the cut-off
// function over the neighbours of atom i of type t (hydrocarbon entries). The
// offset makes the values grid coordinates of the correction tables. Rebuilt
// at the start of every pibond() call; slot 0 of both indices is unused.
extern double coordination[3][npmax + 1];

// The angular function G of a centre of type 1 (carbon) or 2 (hydrogen): a
// quintic in cos(theta) whose row is chosen from 25 slots of cos(theta); for a
// carbon centre the row of open angles (cos > -1/3) is blended with its
// low-coordination form by a cosine switch on the coordination N (the centre's
// neighbours without the partner). Returns G, dG/dcos and dG/dN.
void angular_g(int centre_type, double cos_theta, double coordination_n, double& g, double& dg_dcos,
               double& dg_dn);

}  // namespace covmd
