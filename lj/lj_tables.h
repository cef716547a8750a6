// Tables and pair list of the Lennard-Jones term.
//
// Layout and invariants:
//  - Type indices are 1-based (1..NTYPES); row 0 and column 0 are unused.
//  - Row (i, j) of each table holds the grid point k = 1..lj_table_size at the
//    distance lj_start(i, j) + (k - 1) * lj_table_step, k fastest. Entry
//    lj_table_size + 1 is a spare zero, so the interpolation at k + 1 never
//    leaves the row even when kmax = lj_table_size - 1. Rows (i, j) and (j, i)
//    are equal.
//  - The pair list holds each unordered pair once with lj_pair_i < lj_pair_j,
//    entries 1..lj_pair_count in increasing i and, for each i, increasing j;
//    the pairs of atom i as the lower one are lj_pair_start[i] ..
//    lj_pair_start[i + 1] - 1. It is rebuilt only when list_rebuild_flag is 1.
//  - Both groups are static: nothing is allocated at run time.
#pragma once

#include "core/common_n.h"

#ifndef COVMD_NMABIG
#define COVMD_NMABIG 1000000
#endif

namespace covmd {

inline constexpr int lj_table_size = 10000;  // grid points per type pair
inline constexpr int nmabig = COVMD_NMABIG;  // capacity of the pair list

// xlook
struct LjTables {
  double lj_table_step;  // grid spacing, 0.001 A
  double lj_table_energy[NTYPES + 1][NTYPES + 1][lj_table_size + 2];  // shifted energy, eV
  double lj_table_force[NTYPES + 1][NTYPES + 1][lj_table_size + 2];   // -(dV/dr)/r, eV/A^2
};

// eatint
struct LjPairList {
  int lj_pair_i[nmabig + 1];
  int lj_pair_j[nmabig + 1];
  int lj_pair_count;
  int lj_pair_start[npmax + 2];
};

// The rows of xlook as the pair loop reads them: grid point k of the energy
// and of the force factor side by side, so that an interpolation between k
// and k + 1 reads 32 consecutive bytes. Copied from xlook by ljparam.
struct LjTablePoint {
  double energy;
  double force;
};
struct LjPairRows {
  alignas(64) LjTablePoint point[NTYPES + 1][NTYPES + 1][lj_table_size + 2];
};

extern LjTables xlook;
extern LjPairRows lj_rows;
extern LjPairList eatint;

}  // namespace covmd
