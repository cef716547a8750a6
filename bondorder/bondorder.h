// Entry points of the reactive bond-order model.
#pragma once

namespace covmd {

// Reads the five spline files and fills the parameter tables (once per run).
void param();
// Tabulates the pair functions of every type pair (once per run, after param).
void mtable();
// Adds the bond-order energy and forces for the current positions.
void caguts();

}  // namespace covmd
