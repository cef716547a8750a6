// The Lennard-Jones pair list in eatint (lj/lj_tables.h).
#pragma once

namespace covmd {

// Rebuilds the list for the current positions and box.
void build_pair_list();

}  // namespace covmd
