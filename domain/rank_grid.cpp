/*
 * Splits the periodic cell into one box per rank and maps positions to boxes. A position becomes
 * fractional coordinates, these give a cell on each axis, and the three cells give a rank number;
 * the ghost search applies the same numbering to every cell within reach. Ranks must use the same
 * grid, or they would disagree about who owns an atom.
 */
#include "domain/rank_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/periodic.h"

namespace covmd {

RankGrid choose_grid(int ranks, double reach) {
  RankGrid grid;
  perpendicular_widths(sim.box, sim.tilt, grid.width);
  // Zero means no grid found yet. The strict comparison below keeps the first of equal grids, the
  // one with the smallest a, then b.
  double best = 0.0;
  for (int a = 1; a <= ranks; ++a) {
    if (ranks % a != 0) continue;
    for (int b = 1; b <= ranks / a; ++b) {
      if ((ranks / a) % b != 0) continue;
      const int c = ranks / a / b;
      const int n[3] = {a, b, c};
      if (a > max_cells_per_axis || b > max_cells_per_axis || c > max_cells_per_axis) continue;
      double grown = 1.0;
      // For 4 ranks, widths of 40 and a reach of 10, 1 x 1 x 4 gives 60 * 60 * 30 = 108000 and 1 x
      // 2 x 2 gives 60 * 40 * 40 = 96000, so the latter wins.
      for (int k = 0; k < 3; ++k) grown *= grid.width[k] / n[k] + 2.0 * reach;
      if (best == 0.0 || grown < best) {
        best = grown;
        for (int k = 0; k < 3; ++k) grid.n[k] = n[k];
      }
    }
  }
  // A prime count above the limit ends here: 67 ranks would need 67 cells on one axis.
  if (best == 0.0)
    throw FatalError({"*** no grid of sub-domains for " + std::to_string(ranks) + " ranks: each has more than " +
                      std::to_string(max_cells_per_axis) + " sub-domains along an axis"},
                     true);
  return grid;
}

void fractional_position(double x, double y, double z, double (&s)[3]) {
  if (cell_tilted()) {
    TiltedImage().fractional(x, y, z, s);
    return;
  }
  s[0] = x / sim.box[0];
  s[1] = y / sim.box[1];
  s[2] = z / sim.box[2];
}

void grid_cell(const RankGrid& grid, const double (&s)[3], int (&cell)[3]) {
  // The upper face s = 1/2 gives n itself, one past the last cell; the clamp puts it in cell n -
  // 1.
  for (int k = 0; k < 3; ++k)
    cell[k] = std::clamp(static_cast<int>(std::floor((s[k] + 0.5) * grid.n[k])), 0, grid.n[k] - 1);
}

int rank_of_cell(const RankGrid& grid, const int (&cell)[3]) {
  return cell[0] + grid.n[0] * (cell[1] + grid.n[1] * cell[2]);
}

namespace {

// The cells of axis k within reach of fractional coordinate s, each once, in
// increasing order; their count.
int cells_within(const RankGrid& grid, int k, double s, double reach, int* cells) {
  const int n = grid.n[k];
  // The margin covers the rounding of the quotients; a ghost too many costs nothing.
  const double spread = reach / grid.width[k] * n + 1e-9;
  const double t = (s + 0.5) * n;
  const int low = static_cast<int>(std::floor(t - spread));
  const int high = static_cast<int>(std::floor(t + spread));
  // A range spanning the whole axis would wrap onto itself and list a cell twice, so the cells are
  // listed directly.
  if (high - low + 1 >= n) {
    for (int j = 0; j < n; ++j) cells[j] = j;
    return n;
  }
  int count = 0;
  // Wraps across the periodic faces; n is added because % keeps the sign of j. With n = 4, low =
  // -1 and high = 1 the cells are 3, 0, 1, sorted to 0, 1, 3.
  for (int j = low; j <= high; ++j) cells[count++] = ((j % n) + n) % n;
  std::sort(cells, cells + count);
  return count;
}

}  // namespace

int ghost_ranks(const RankGrid& grid, const double (&s)[3], double reach, int owner, int* ranks) {
  int cells[3][max_cells_per_axis];
  int counts[3];
  for (int k = 0; k < 3; ++k) counts[k] = cells_within(grid, k, s[k], reach, cells[k]);
  int count = 0;
  for (int c = 0; c < counts[2]; ++c)
    for (int b = 0; b < counts[1]; ++b)
      for (int a = 0; a < counts[0]; ++a) {
        const int cell[3] = {cells[0][a], cells[1][b], cells[2][c]};
        const int r = rank_of_cell(grid, cell);
        if (r != owner) ranks[count++] = r;
      }
  std::sort(ranks, ranks + count);
  return count;
}

}  // namespace covmd
