// Linked-cell candidate search shared by the neighbour lists of the energy
// models.
//
// The box (centred on the origin) is cut into n[0] x n[1] x n[2] equal cells,
// each at least `reach` long on every axis, so that any two atoms whose
// minimum-image separation is within `reach` lie in the same or in adjacent
// cells (periodically). An atom is binned by its folded image, which is what
// lets an unfolded atom (a fixed atom read outside the box) be found from
// either side. Cell (a, b, c) has the index a + n[0] * (b + n[1] * c); its
// atoms are cell_atoms[cell_start[cell] .. cell_start[cell + 1] - 1], in
// increasing atom order.
//
// With fewer than three cells along some axis the neighbouring cells would
// repeat; `bin` then reports false and the caller scans all pairs instead.
// The grid never has more than max_cells cells: in a huge box the cells are
// made larger than `reach`. Everything is static; nothing is allocated.
//
// The search only proposes candidates. Which of them enter a list, and in
// what order, stays with the caller, which applies the same distance test as
// its all-pairs scan and sorts what it accepts by atom number.
#pragma once

#include "core/common_n.h"

namespace covmd {

// How the energy models build their neighbour lists. `cells` (the default)
// uses the cell grid wherever it has three cells per axis and the all-pairs
// scan otherwise; `all_pairs` always scans all pairs (the reference).
enum class PairSearch { cells, all_pairs };
extern PairSearch pair_search;

inline constexpr int max_cells = 32768;

class CellGrid {
 public:
  // Bins atoms 1..np whose type t has take_type[t] true, with cells at least
  // `reach` long; false (and nothing binned) when an axis has fewer than
  // three cells.
  bool bin(double reach, const bool (&take_type)[NTYPES + 1]);

  // Writes to `out` the binned atoms numbered above `after` of the 27 cells
  // around atom i's cell (atom i among them when it was binned and is above
  // `after`) and returns their number. Atom i need not be binned itself.
  // `out` must hold np entries.
  int gather(int i, int* out, int after = 0) const;

  // Cells along an axis in the last binning; 0 when it fell back.
  int cells(int axis) const { return n_[axis]; }

 private:
  int cell_index(int i) const;

  int n_[3] = {0, 0, 0};
  double scale_[3] = {0.0, 0.0, 0.0};  // cells per Angstrom
  int cell_start_[max_cells + 1] = {};
  int cell_atoms_[npmax + 1] = {};
  int cell_of_[npmax + 1] = {};  // cell of a binned atom, -1 for the others
};

// The grids of the bond-order list and of the Lennard-Jones pair list.
extern CellGrid bond_order_cells;
extern CellGrid lj_cells;

// Sorts a[0 .. count - 1] into increasing order; the lists it serves are short.
inline void sort_atoms(int* a, int count) {
  for (int p = 1; p < count; ++p) {
    const int v = a[p];
    int q = p;
    for (; q > 0 && a[q - 1] > v; --q) a[q] = a[q - 1];
    a[q] = v;
  }
}

}  // namespace covmd
