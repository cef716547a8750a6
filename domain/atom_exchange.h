// Atoms between ranks: their owners and ghosts at each list rebuild, and the
// positions of the ghosts at every other step.
//
// At a rebuild every owned atom goes, as one record of all its values, to the
// rank whose sub-domain holds it (its new owner) and to every other rank
// whose sub-domain is within the ghost reach of it (rank_grid.h). Each rank
// then holds what it received, ordered by atom number: its lists and the
// minimum images of its pairs are those of the one-rank run restricted to
// its atoms, so an owned atom's neighbours and their separations are the
// serial ones to the bit. Ghosts are stored once, with their folded
// positions, like any atom. The same records fix the point-to-point lists of
// update_ghost_positions: an owner sends the position of each of its atoms
// to the ranks holding it as a ghost, in increasing atom number.
#pragma once

#include "parallel/fixed_sum.h"

namespace covmd {

// Before the first distribution, once the atoms read are held by the ranks
// (each owning those it holds, driver/atom_intake.h).
void start_distribution();

// The rebuild step above, for ghosts out to `reach` (A) of every sub-domain.
// A rank that would hold more than npmax atoms, or send more copies than its
// buffers hold, stops every rank with a message naming the capacity.
void distribute_atoms(double reach);

// The same, each owned atom staying with its owner: the ghosts of atoms that
// may have moved anywhere (the minimiser's trial points), with the owned
// atoms, and so moving_atoms, as they were.
void refresh_ghosts(double reach);

// The owners' positions of the ghosts, sent along the lists of the last distribution.
void update_ghost_positions();

// The fixed-point force sums of the ghosts, sums[ghost][x, y, z], sent to
// their owners along the same lists backwards and added (exactly, so in any
// order) to the owners' sums of those atoms.
void add_ghost_sums_to_owners(ForceSum (*sums)[3]);

}  // namespace covmd
