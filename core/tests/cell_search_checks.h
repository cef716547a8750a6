// Shared pieces of the tests that compare the cell search of a neighbour list
// with its all-pairs scan.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "core/cell_search.h"
#include "core/common_n.h"

namespace covmd::testing {

// Moves every 7th atom onto a face of the cells a grid for `reach` would use
// (cell_span cells per reach), and, unless `in_box`, onto the box faces and
// every 11th by whole box lengths out of the box: the placements where
// binning, the choice of cells and the images can go wrong. With `in_box`
// every atom stays folded in the box.
inline void put_atoms_on_faces(double reach, bool in_box) {
  for (int i = 1; i <= sim.np; i += 7) {
    const int m = i % 3;
    const double L = sim.box[m];
    const int cells = std::max(1, static_cast<int>(L / (reach * (1.0 + 1e-6))) * cell_span[m]);
    if (in_box && cells < 2) continue;
    const int face = in_box ? 1 + i % (cells - 1) : i % (cells + 1);
    sim.position[m][i] = -L / 2.0 + face * (L / cells);
  }
  if (in_box) return;
  const int shifts[4] = {-2, -1, 1, 2};
  for (int i = 3; i <= sim.np; i += 11) sim.position[i % 3][i] += shifts[i % 4] * sim.box[i % 3];
}

// The grid used cells (at least three along an axis with room for three
// cells of `reach`, else the axis uncut, at most max_cells in all), with the
// images by cell when the atoms were `folded`, or fell back to the all-pairs
// scan.
inline void expect_grid(const CellGrid& grid, double reach, bool used_cells, bool folded) {
  const int n[3] = {grid.cells(0), grid.cells(1), grid.cells(2)};
  if (used_cells) {
    for (int m = 0; m < 3; ++m) {
      if (sim.box[m] >= 3.0 * reach * (1.0 + 1e-6))
        EXPECT_GE(n[m], 3) << "axis " << m;
      else
        EXPECT_EQ(n[m], 1) << "axis " << m;
    }
    EXPECT_LE(n[0] * n[1] * n[2], max_cells);
    EXPECT_EQ(grid.folded(), folded);
  } else {
    EXPECT_EQ(n[0], 0);
  }
}

}  // namespace covmd::testing
