// Entry points of the intermolecular Lennard-Jones term.
#pragma once

namespace covmd {

// Mixes the per-type values, sets cut-offs and the start-up spline, fills the tables.
void ljparam();
// Adds the Lennard-Jones energy and forces for the current positions.
void ljguts();

}  // namespace covmd
