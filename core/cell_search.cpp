#include "core/cell_search.h"

#include <cmath>

namespace covmd {

PairSearch pair_search = PairSearch::cells;
CellGrid bond_order_cells;
CellGrid lj_cells;

namespace {

// Cells are made a millionth longer than the reach, so that the few ulps by
// which a folded coordinate or a cell boundary can be off never split a pair
// within reach across non-adjacent cells.
constexpr double reach_margin = 1.0 + 1e-6;

// Next free slot of every cell while the atoms are placed.
int fill[max_cells];

// Cell of a folded coordinate along one axis; the face +L/2 belongs to the
// last cell, and a value that is not a number to the first.
inline int axis_cell(double folded, double half, double scale, int n) {
  const double u = (folded + half) * scale;
  if (!(u >= 0.0)) return 0;
  if (u >= n) return n - 1;
  return static_cast<int>(u);
}

}  // namespace

int CellGrid::cell_index(int i) const {
  int a[3];
  for (int m = 0; m < 3; ++m) {
    const double L = sim.box[m];
    a[m] = axis_cell(fold(sim.position[m][i], L), L / 2.0, scale_[m], n_[m]);
  }
  return a[0] + n_[0] * (a[1] + n_[1] * a[2]);
}

bool CellGrid::bin(double reach, const bool (&take_type)[NTYPES + 1]) {
  const double cell_length = reach * reach_margin;
  long long total = 1;
  for (int m = 0; m < 3; ++m) {
    // A zero reach (only coincident atoms qualify) asks for the finest grid allowed.
    const double fit = cell_length > 0.0 ? std::floor(sim.box[m] / cell_length) : max_cells;
    n_[m] = fit < max_cells ? static_cast<int>(fit) : max_cells;
    if (n_[m] < 3) {
      n_[0] = n_[1] = n_[2] = 0;
      return false;
    }
    total *= n_[m];
  }
  // A huge box: enlarge the cells along the finest axis until the grid fits.
  while (total > max_cells) {
    int m = 0;
    if (n_[1] > n_[m]) m = 1;
    if (n_[2] > n_[m]) m = 2;
    const int smaller = n_[m] - (n_[m] / 8 > 1 ? n_[m] / 8 : 1);
    total = total / n_[m] * smaller;
    n_[m] = smaller;
  }
  for (int m = 0; m < 3; ++m) scale_[m] = n_[m] / sim.box[m];

  // Counting sort by cell; filling in increasing atom order keeps every cell sorted.
  const int cell_count = n_[0] * n_[1] * n_[2];
  for (int c = 0; c <= cell_count; ++c) cell_start_[c] = 0;
  const int np = sim.np;
  folded_ = true;
  for (int i = 1; i <= np; ++i) {
    if (!take_type[sim.atom_type[i]]) {
      cell_of_[i] = -1;
      continue;
    }
    for (int m = 0; m < 3; ++m) folded_ = folded_ && fold(sim.position[m][i], sim.box[m]) == sim.position[m][i];
    cell_of_[i] = cell_index(i);
    ++cell_start_[cell_of_[i] + 1];
  }
  for (int c = 1; c <= cell_count; ++c) cell_start_[c] += cell_start_[c - 1];
  for (int c = 0; c < cell_count; ++c) fill[c] = cell_start_[c];
  for (int i = 1; i <= np; ++i)
    if (cell_of_[i] >= 0) cell_atoms_[fill[cell_of_[i]]++] = i;
  for (int m = 0; m < 3; ++m)
    for (int p = 0; p < cell_start_[cell_count]; ++p) cell_r_[m][p] = sim.position[m][cell_atoms_[p]];
  for (int p = 0; p < cell_start_[cell_count]; ++p) cell_type_[p] = sim.atom_type[cell_atoms_[p]];
  return true;
}

}  // namespace covmd
