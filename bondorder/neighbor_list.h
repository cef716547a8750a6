// The bond-order neighbour list and its per-entry pair data, built by `caguts`
// and read by `pibond` and `sili_germ`.
//
// Every unordered pair within the list radius is listed twice, as (i, j) in the
// block of i and as (j, i) in the block of j. Blocks follow increasing i and,
// within a block, neighbours increase; the order of summation of the many-body
// terms follows this order. Entries of atom i are nlist_start[i] ..
// nlist_start[i + 1] - 1. All indices are 1-based.
//
// A sum over entries in list order reaches atom a first through the entries
// (j, a) of the blocks j < a, then through a's own block, then through the
// entries (j, a) of the blocks j > a: a's block, whose first part are the
// mirrors of the first, names every entry that reaches it, so each atom can
// gather its share of such a sum by itself, in that order, in parallel.
//
// pair_kind (named below): none beyond the cut-off R2 (or C/H with Si/Ge),
// hydrocarbon for both C or H, silicon_germanium for both Si or Ge. pair_dist,
// pair_fc, pair_dfc, pair_attr and pair_dattr are valid only for entries of
// another kind than none (pair_rep_force only for those with i < j); pair_vec
// is refreshed for every entry on every call.
#pragma once

#include "core/common_n.h"

#ifndef COVMD_NLMAX
#define COVMD_NLMAX 60000
#endif

namespace covmd {

inline constexpr int nlmax = COVMD_NLMAX;  // capacity of the list

// bl.pair_kind: which bond-order terms an entry takes part in.
namespace pair_kind {
enum : int {
  none = 0,               // beyond the cut-off R2, or C/H with Si/Ge
  hydrocarbon = 1,        // both C or H: pibond
  silicon_germanium = 2,  // both Si or Ge: sili_germ
};
}

struct BondOrderList {
  int kend;                      // entries in use
  int nlist_start[npmax + 2];
  int nlist_j[nlmax + 1];
  int pair_i[nlmax + 1];
  int pair_j[nlmax + 1];

  double pair_vec[3][nlmax + 1];  // r_i - r_j, minimum image
  int pair_kind[nlmax + 1];
  double pair_dist[nlmax + 1];    // r
  double pair_fc[nlmax + 1];      // fc(r)
  double pair_dfc[nlmax + 1];     // dfc/dr
  double pair_attr[nlmax + 1];    // fc * V_A, V_A already halved
  double pair_dattr[nlmax + 1];   // (d(fc * V_A)/dr) / r
  double pair_rep_force[3][nlmax + 1];  // repulsive force factor * pair_vec, for i < j

  // While caguts runs the many-body terms on a list it has checked: the entry
  // (j, i) of every entry (i, j). Null otherwise (a list filled by hand), and
  // the terms then sum their per-atom energies serially.
  const int* mirror;
};

extern BondOrderList bl;

// List steps from the atom of a bond (or centre) to the farthest atom its
// forces touch: a bond of atom i touches i, its partner, their neighbours and
// (through the conjugation weight) the neighbours of those; a Si/Ge centre
// touches itself and its neighbours.
inline constexpr int pibond_reach = 3;
inline constexpr int sili_germ_reach = 1;

// The carbon/hydrogen many-body term (sigma-pi, conjugation, dihedral, forces).
void pibond();
// The silicon/germanium term.
void sili_germ();

}  // namespace covmd
