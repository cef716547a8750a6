// Entry points of the reactive bond-order model.
#pragma once

namespace covmd {

// Reads the five spline files and fills the parameter tables (once per run).
void param();
// Tabulates the pair functions of every type pair (once per run, after param).
void mtable();
// Adds the bond-order energy and forces for the current positions.
void caguts();
// On several ranks, after a force evaluation that every rank has finished:
// the "kend=" line of a list built in it, with the entries of every rank's
// owned atoms (the one-rank list length). caguts prints it itself on one rank.
void report_list_length();

}  // namespace covmd
