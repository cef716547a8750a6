// The Lennard-Jones pair list (eatint): every pair i < j whose minimum-image
// separation lies within the list radius (2.5 sigma + skin), valid until some
// atom has moved by half the skin. It is built from the candidates of a cell
// grid (core/cell_search.h) in exactly the order of the all-pairs loop, which
// remains for boxes with room for fewer than three cells along every axis; the
// cell build runs in parallel. On several ranks only the pairs with an owned
// atom are listed: every pair of an owned atom, in the same order, and none
// between two ghosts, whose forces no rank of theirs uses.
#include <cmath>

#include "core/cell_search.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/held_atoms.h"
#include "core/periodic.h"
#include "core/row_build.h"
#include "core/team.h"
#include "lj/lj_tables.h"
#include "lj/pair_list.h"

namespace covmd {

LjPairList eatint;

namespace {

[[noreturn]] void list_overflow(int count) {
  FreeLine message;
  message.text("LJ neighbor array= ").integer(count).newline().text("increase nmabig and recompile");
  message.newline().text("(CMake option COVMD_NMABIG)");
  if (several_ranks()) message.newline().text("the capacity holds for the pairs of each rank's owned atoms");
  throw FatalError(message.lines());
}

inline void append_pair(int& count, int i, int j) {
  ++count;
  if (count > nmabig) list_overflow(count);
  eatint.lj_pair_i[count] = i;
  eatint.lj_pair_j[count] = j;
}

// The reference build: all pairs i < j.
void build_pair_list_all_pairs() {
  const MinimumImage test;
  const int np = sim.np;
  const bool all_owned = !several_ranks();
  int count = 0;
  for (int i = 1; i < np; ++i) {
    eatint.lj_pair_start[i] = count + 1;
    const double* radius_row = sim.lj_list_radius_sq[sim.atom_type[i]];
    const bool any_partner = all_owned || sim.atom_owned[i];
    for (int j = i + 1; j <= np; ++j) {
      const double radius_sq = radius_row[sim.atom_type[j]];
      if (radius_sq == 0.0 || !(any_partner || sim.atom_owned[j])) continue;
      if (test.within(i, j, radius_sq)) append_pair(count, i, j);
    }
  }
  eatint.lj_pair_start[np] = count + 1;
  eatint.lj_pair_start[np + 1] = count + 1;
  eatint.lj_pair_count = count;
}

// Scratch of the cell build: each thread's accepted partners of one atom,
// the rows as the threads build them, row lengths.
thread_local int accepted[npmax];
int list_scratch[nmabig + 1];
int row_length[npmax + 2];

// For every i the candidates j > i of the cell grid, accepted by the same
// test and sorted: the list of the all-pairs scan. False when the box is too
// small for the grid.
bool build_pair_list_cells() {
  bool present[NTYPES + 1] = {};
  for (int i = 1; i <= sim.np; ++i) present[sim.atom_type[i]] = true;
  bool take[NTYPES + 1] = {};
  double reach_sq = 0.0;
  for (int a = 1; a <= NTYPES; ++a) {
    if (!present[a]) continue;
    for (int b = 1; b <= NTYPES; ++b) {
      if (!present[b] || sim.lj_list_radius_sq[a][b] == 0.0) continue;
      take[a] = true;
      if (sim.lj_list_radius_sq[a][b] > reach_sq) reach_sq = sim.lj_list_radius_sq[a][b];
    }
  }
  if (!lj_cells.bin(std::sqrt(reach_sq), take)) return false;

  const int np = sim.np;
  const bool all_owned = !several_ranks();
  RowOverflow overflow;
  const int count = build_rows(
      np, nmabig, eatint.lj_pair_start, eatint.lj_pair_j, list_scratch, row_length,
      [&take, np, all_owned](int i, int& n) -> const int* {
        n = 0;
        const int ti = sim.atom_type[i];
        if (i == np || !take[ti]) return accepted;
        const double* radius_row = sim.lj_list_radius_sq[ti];
        const bool any_partner = all_owned || sim.atom_owned[i];
        const auto within = [radius_row, any_partner](int j, int tj, double r_sq) {
          const double radius_sq = radius_row[tj];
          return (radius_sq != 0.0) & (r_sq <= radius_sq) & (any_partner || sim.atom_owned[j]);
        };
        n = lj_cells.near(i, i, within, accepted);
        return accepted;
      },
      overflow);
  if (overflow.atom != 0) list_overflow(nmabig + 1);
#pragma omp parallel for schedule(static) num_threads(team_threads(np))
  for (int i = 1; i <= np; ++i)
    for (int n = eatint.lj_pair_start[i]; n < eatint.lj_pair_start[i + 1]; ++n) eatint.lj_pair_i[n] = i;
  eatint.lj_pair_count = count;
  return true;
}

}  // namespace

void build_pair_list() {
  if (pair_search == PairSearch::cells && build_pair_list_cells()) return;
  build_pair_list_all_pairs();
}

}  // namespace covmd
