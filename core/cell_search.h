// Linked-cell candidate search shared by the neighbour lists of the energy
// models.
//
// The box (centred on the origin) is cut into n[0] x n[1] x n[2] equal cells,
// at least reach / cell_span[m] long along axis m (half the reach along x, the
// reach across), so that any two atoms whose minimum-image separation is
// within `reach` lie at most cell_span[m] cells apart along every axis
// (periodically). An atom is binned by its folded image, which is what lets an
// unfolded atom (a fixed atom read outside the box) be found from either side.
// Cell (a, b, c) has the index a + n[0] * (b + n[1] * c), so the cells of a
// row along x follow one another; the atoms of a cell are
// cell_atoms[cell_start[cell] .. cell_start[cell + 1] - 1], in increasing atom
// order, and the atoms' coordinates are copied in the same (cell) order, so
// that a row of cells is read as one run.
//
// An axis with room for fewer than three cells of `reach` (a slab or a wire
// in a thin periodic box) would repeat the neighbouring cells; it is not cut
// at all: its one cell spans the box, every atom is a candidate along it, and
// the separation along it takes its minimum image pair by pair. With every
// axis that thin `bin` reports false and the caller scans all pairs instead.
// The grid never has more than max_cells cells: in a huge box the cells are
// made longer. Everything is static; nothing is allocated.
//
// The search offers the atoms within reach; which of them enter a list stays
// with the caller, whose test sees the same minimum-image distance as its
// all-pairs scan. Of the 5 x 3 x 3 cells around an atom it reads only those
// whose box comes within reach of the atom, a row along x as one run of slots,
// and takes the distance of every candidate without a branch on it.
//
// When every binned atom lies folded in the box (fold leaves its coordinates
// as they are), the image of a neighbouring cell is the same for all its
// atoms: none, or one box length where the cells around an atom wrap around a
// face. For every pair within reach that is the image fold takes (the pair's
// near image lies in the unwrapped neighbouring cell), so r_i - r_j - L n has
// the bits of minimum_image, without its test and division; for the other
// pairs it is at least as far, beyond reach either way. Along an axis that is
// not cut the separation of two folded atoms is below one box length, where
// BranchFreeImage gives the bits of the fold.
//
// A tilted cell is cut along its lattice vectors instead: n[m] equal slices
// of fractional coordinate, each at least `reach` wide between its faces
// (the perpendicular width over n[m]), so a pair within reach lies in the
// same or neighbouring slices along every vector and the 27 cells around an
// atom hold all its candidates. An atom is binned by the fractional
// coordinates of its folded image, and every candidate takes the minimum
// image of TiltedImage, which for pairs within reach in a cell that admits
// three slices along every vector is the nearest one. Along a vector with
// room for fewer than three slices every slice is searched; with every vector
// that thin `bin` reports false and the caller scans all pairs.
#pragma once

#include "core/common_n.h"
#include "core/periodic.h"

namespace covmd {

// How the energy models build their neighbour lists. `cells` (the default)
// uses the cell grid wherever some axis has room for three cells and the
// all-pairs scan otherwise; `all_pairs` always scans all pairs (the reference).
enum class PairSearch { cells, all_pairs };
extern PairSearch pair_search;

inline constexpr int max_cells = 32768;

// Cells per reach along x, y and z. Cells half the reach long along x trim
// the runs of cells a search reads at no cost in runs; finer cells across
// would multiply the runs.
inline constexpr int cell_span[3] = {2, 1, 1};

// The scan of the candidates uses 256-bit vectors (AVX2) where the processor
// has them, else a plain loop; both find the same atoms. Tests switch the
// vectors off to check the plain loop.
extern bool vector_scan;

// The atoms within reach of one atom: their numbers and their squared
// separations. Room for every atom and for the vector a scan writes past the
// last one.
struct Reached {
  int atom[npmax + 8];
  double r_sq[npmax + 8];
};

// Slots begin .. end - 1 of a grid's cell order, whose atoms are seen from
// the searching atom across the image r_j + shift.
struct CellRun {
  int begin;
  int end;
  double shift[3];
};

class CellGrid {
 public:
  // Bins atoms 1..np whose type t has take_type[t] true, with cells at least
  // reach / cell_span long; an axis with room for fewer than three cells of
  // `reach` is one cell. False (and nothing binned) when every axis is.
  bool bin(double reach, const bool (&take_type)[NTYPES + 1]);

  // Writes to `out`, in increasing order, the binned atoms j numbered above
  // `after` within reach of atom i (atom i among them when it was binned and
  // is above `after`) for which accept(j, type of j, r_sq) holds, r_sq being
  // the squared minimum-image separation of i and j as MinimumImage::squared
  // forms it; returns their number. Atoms beyond the reach of the binning (and
  // a millionth) are not offered to `accept`, whose radius must not exceed
  // it. Atom i need not be binned itself. `out` must hold np entries.
  template <class Accept>
  int near(int i, int after, Accept&& accept, int* out) const;

  // Cells along an axis (a lattice vector of a tilted cell) in the last
  // binning (1: not cut); 0 when it fell back.
  int cells(int axis) const { return n_[axis]; }
  // Every atom of the last binning lay folded in the box.
  bool folded() const { return folded_; }

 private:
  // Rows of cells along x around an atom, each in at most two runs.
  static constexpr int max_runs = 2 * (2 * cell_span[1] + 1) * (2 * cell_span[2] + 1);

  // The cell of folded coordinates.
  int cell_index(const double (&folded)[3]) const;
  // The binned atoms above `after` within reach of atom i, in no particular
  // order; count is set to their number.
  const Reached& within_reach(int i, int after, int& count) const;
  int runs_within_reach(const double (&ri)[3], CellRun (&runs)[max_runs]) const;
  int reach_by_images(const double (&ri)[3], int cell, int after, Reached& found) const;
  bool bin_tilted(double reach, const bool (&take_type)[NTYPES + 1]);
  // The cell of an atom at r in a tilted cell.
  int tilted_cell_index(const double (&r)[3]) const;
  int reach_tilted(const double (&ri)[3], int cell, int after, Reached& found) const;
  // Places the atoms of cell_of_ in cell order.
  void sort_into_cells();

  int n_[3] = {0, 0, 0};
  int span_[3] = {0, 0, 0};  // cell_span, 0 along an axis that is not cut
  // Where the separation along an axis that is not cut takes a box length
  // (BranchFreeImage::wrap); infinite along the others.
  double wrap_[3] = {0.0, 0.0, 0.0};
  bool uncut_ = false;  // some axis is not cut
  bool folded_ = false;
  bool tilted_ = false;  // the last binning was of a tilted cell
  TiltedImage cell_;
  double reach_sq_ = 0.0;               // squared reach with its margin
  double scale_[3] = {0.0, 0.0, 0.0};   // cells per Angstrom
  double length_[3] = {0.0, 0.0, 0.0};  // cell length, A
  int cell_start_[max_cells + 1] = {};
  // Slot p of cell order; every array has room for a vector read past the
  // last atom.
  int cell_atoms_[npmax + 8] = {};
  double cell_r_[3][npmax + 8] = {};  // coordinates of cell_atoms_[p]
  int cell_of_[npmax + 1] = {};       // cell of a binned atom, -1 for the others
};

// The grids of the bond-order list and of the Lennard-Jones pair list.
extern CellGrid bond_order_cells;
extern CellGrid lj_cells;

// Sorts the distinct atom numbers a[0 .. count - 1] into increasing order.
void sort_atoms(int* a, int count);

template <class Accept>
int CellGrid::near(int i, int after, Accept&& accept, int* out) const {
  int reached = 0;
  const Reached& found = within_reach(i, after, reached);
  int count = 0;
  for (int q = 0; q < reached; ++q) {
    const int j = found.atom[q];
    out[count] = j;
    count += accept(j, sim.atom_type[j], found.r_sq[q]) ? 1 : 0;
  }
  sort_atoms(out, count);
  return count;
}

}  // namespace covmd
