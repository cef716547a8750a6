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
// The search visits the candidates; which of them enter a list stays with
// the caller, whose test sees the same minimum-image distance as its
// all-pairs scan. Each cell keeps a copy of its atoms' coordinates and types
// in cell order, so the candidates are read one after the other.
//
// When every binned atom lies folded in the box (fold leaves its coordinates
// as they are), the image of a neighbouring cell is the same for all its
// atoms: none, or one box length where the 27 cells wrap around a face. For
// every pair within reach that is the image fold takes (the pair's near image
// lies in the unwrapped neighbouring cell), so r_i - r_j - L n has the bits
// of minimum_image, without its test and division; for the other pairs it is
// at least as far, beyond reach either way.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/common_n.h"
#include "core/periodic.h"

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

  // Writes to `out`, in increasing order, the binned atoms j numbered above
  // `after` of the 27 cells around atom i's cell (atom i among them when it
  // was binned and is above `after`) for which accept(j, type of j, r_sq)
  // holds, r_sq being the squared minimum-image separation of i and j as
  // MinimumImage::squared forms it; returns their number. Atom i need not be
  // binned itself. `out` must hold np entries.
  template <class Accept>
  int near(int i, int after, Accept&& accept, int* out) const;

  // Cells along an axis in the last binning; 0 when it fell back.
  int cells(int axis) const { return n_[axis]; }
  // Every atom of the last binning lay folded in the box.
  bool folded() const { return folded_; }

 private:
  int cell_index(int i) const;

  int n_[3] = {0, 0, 0};
  bool folded_ = false;
  double scale_[3] = {0.0, 0.0, 0.0};  // cells per Angstrom
  int cell_start_[max_cells + 1] = {};
  int cell_atoms_[npmax + 1] = {};
  double cell_r_[3][npmax + 1] = {};  // coordinates of cell_atoms_[p]
  int cell_type_[npmax + 1] = {};     // type of cell_atoms_[p]
  int cell_of_[npmax + 1] = {};  // cell of a binned atom, -1 for the others
};

// The grids of the bond-order list and of the Lennard-Jones pair list.
extern CellGrid bond_order_cells;
extern CellGrid lj_cells;

// Sorts the distinct atom numbers a[0 .. count - 1] into increasing order.
// A short list by insertion; a longer one, whose numbers lie anywhere in
// 1..npmax, as bits of a map of all atom numbers, with a second map of its
// non-zero words, read back in order (and left clear).
inline void sort_atoms(int* a, int count) {
  if (count <= 16) {
    for (int p = 1; p < count; ++p) {
      const int v = a[p];
      int q = p;
      for (; q > 0 && a[q - 1] > v; --q) a[q] = a[q - 1];
      a[q] = v;
    }
    return;
  }
  thread_local std::uint64_t atom_bits[npmax / 64 + 1];
  thread_local std::uint64_t word_bits[npmax / 4096 + 1];
  for (int p = 0; p < count; ++p) {
    const int v = a[p];
    atom_bits[v >> 6] |= std::uint64_t{1} << (v & 63);
    word_bits[v >> 12] |= std::uint64_t{1} << ((v >> 6) & 63);
  }
  int n = 0;
  for (int w = 0; n < count; ++w) {
    for (std::uint64_t words = word_bits[w]; words != 0; words &= words - 1) {
      const int word = (w << 6) + std::countr_zero(words);
      for (std::uint64_t bits = atom_bits[word]; bits != 0; bits &= bits - 1)
        a[n++] = (word << 6) + std::countr_zero(bits);
      atom_bits[word] = 0;
    }
    word_bits[w] = 0;
  }
}

template <class Accept>
int CellGrid::near(int i, int after, Accept&& accept, int* out) const {
  const MinimumImage image;
  const double ri[3] = {sim.position[0][i], sim.position[1][i], sim.position[2][i]};
  const bool binned = cell_of_[i] >= 0;
  const int c = binned ? cell_of_[i] : cell_index(i);
  bool by_cell = folded_;
  if (!binned)
    for (int m = 0; m < 3; ++m) by_cell = by_cell && fold(ri[m], image.box[m]) == ri[m];
  const int cell_of_i[3] = {c % n_[0], (c / n_[0]) % n_[1], c / (n_[0] * n_[1])};
  int count = 0;
  for (int dz = -1; dz <= 1; ++dz) {
    const int uz = cell_of_i[2] + dz;  // unwrapped
    const int cz = (uz + n_[2]) % n_[2];
    const double shift_z = uz < 0 ? -image.box[2] : (uz == n_[2] ? image.box[2] : 0.0);
    for (int dy = -1; dy <= 1; ++dy) {
      const int uy = cell_of_i[1] + dy;
      const int cy = (uy + n_[1]) % n_[1];
      const double shift_y = uy < 0 ? -image.box[1] : (uy == n_[1] ? image.box[1] : 0.0);
      for (int dx = -1; dx <= 1; ++dx) {
        const int ux = cell_of_i[0] + dx;
        const int cx = (ux + n_[0]) % n_[0];
        const double shift_x = ux < 0 ? -image.box[0] : (ux == n_[0] ? image.box[0] : 0.0);
        const int cell = cx + n_[0] * (cy + n_[1] * cz);
        // Cells are sorted: start at the first atom above `after`.
        const int end = cell_start_[cell + 1];
        const int first = static_cast<int>(std::upper_bound(cell_atoms_ + cell_start_[cell], cell_atoms_ + end, after) -
                                           cell_atoms_);
        if (by_cell) {
          for (int p = first; p < end; ++p) {
            const double sx = (ri[0] - cell_r_[0][p]) - shift_x;
            const double sy = (ri[1] - cell_r_[1][p]) - shift_y;
            const double sz = (ri[2] - cell_r_[2][p]) - shift_z;
            const int j = cell_atoms_[p];
            out[count] = j;
            count += accept(j, cell_type_[p], (sx * sx + sy * sy) + sz * sz) ? 1 : 0;
          }
        } else {
          for (int p = first; p < end; ++p) {
            const double sx = minimum_image(ri[0] - cell_r_[0][p], image.box[0], image.inner[0]);
            const double sy = minimum_image(ri[1] - cell_r_[1][p], image.box[1], image.inner[1]);
            const double sz = minimum_image(ri[2] - cell_r_[2][p], image.box[2], image.inner[2]);
            const int j = cell_atoms_[p];
            out[count] = j;
            count += accept(j, cell_type_[p], (sx * sx + sy * sy) + sz * sz) ? 1 : 0;
          }
        }
      }
    }
  }
  sort_atoms(out, count);
  return count;
}

}  // namespace covmd
