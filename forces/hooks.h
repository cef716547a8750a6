// Fixed points of a run where it can be adapted, and the periodic-box check.
#pragma once

namespace covmd {

void par_mod();        // run values of the bond-order torsion parameters
// The largest list radius over the pairs of types present (A).
double box_reach();
// How far beyond its sub-domain a rank holds ghosts (A, several ranks): every
// atom whose position or list entries the forces and energies of its owned
// atoms read (forces/hooks.cpp).
double ghost_reach();
void check_box();      // stops when the box is too small for the interaction ranges
void step_end_hook();  // called at the end of every step

}  // namespace covmd
