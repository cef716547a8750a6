// The atoms a rank holds, seen the same way on one rank and on several.
//
// On several ranks sim holds this rank's owned atoms and its ghosts, numbered
// 1..np in increasing atom number (the members of `ranks` in common_n.h); on
// one rank it holds the whole system as the input numbers it, and the
// members of `ranks` are not used, so that a program that fills sim itself
// (the engine, the tools, the tests) needs to set none of them.
#pragma once

#include "core/common_n.h"
#include "parallel/ranks.h"

namespace covmd {

inline bool several_ranks() { return ranks::count() > 1; }

// Counts of the whole system.
inline int system_np() { return several_ranks() ? sim.system_np : sim.np; }
inline int system_moving_count() { return several_ranks() ? sim.system_moving_count : sim.moving_count; }
inline int system_bath_count() { return several_ranks() ? sim.system_bath_count : sim.bath_count; }

// Place b of bath atom bath_atoms[k] in the system's bath list.
inline int bath_place(int k) { return several_ranks() ? sim.bath_index[sim.bath_atoms[k]] : k; }

}  // namespace covmd
