// The team of every parallel region.
//
// libgomp ends the threads that a region leaves unused and starts new ones
// for the next larger region, so regions of different team sizes in turn
// cost thread starts at every step (a 148-atom run on 15 threads took 30
// times as long as on one). Every region therefore takes the same team, sized
// by the system: the threads OpenMP would use, but no more than one per
// atoms_per_thread atoms. A region with less work than that runs on one
// thread (an inactive region leaves the team alone).
#pragma once

#include <omp.h>

#include <algorithm>

namespace covmd {

inline constexpr int atoms_per_thread = 64;
// Below this many atoms the cheap per-atom loops (the integrator, the guards,
// the binning of the cell grid) stay on one thread: their work would not pay
// for waking the others.
inline constexpr int parallel_atoms = 1024;

// Threads of the parallel regions for a system of np atoms.
inline int team_threads(int np) { return std::clamp(np / atoms_per_thread, 1, omp_get_max_threads()); }

}  // namespace covmd
