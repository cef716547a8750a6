// The sub-domains of the ranks: a grid of n[0] x n[1] x n[2] boxes in the
// fractional coordinates of the cell, one per rank.
//
// Fractional coordinates s lie in [-1/2, 1/2] (positions are folded into the
// cell). Cell j of axis k holds j <= (s_k + 1/2) n[k] < j + 1; rank
// a + n[0] (b + n[1] c) owns the sub-domain (a, b, c). A point within a
// distance r of a sub-domain has, along each axis, a fractional coordinate
// within r / w_k of the sub-domain's range, w_k being the perpendicular width
// of the cell (the distance between its faces across axis k): that is the
// conservative test of ghost_ranks, exact for an orthorhombic cell and wide
// enough for a tilted one.
#pragma once

namespace covmd {

inline constexpr int max_cells_per_axis = 64;

struct RankGrid {
  int n[3] = {1, 1, 1};
  double width[3] = {0.0, 0.0, 0.0};  // perpendicular widths of the cell, A
};

// The grid of `ranks` sub-domains for the current cell whose ghost shells of
// depth `reach` hold the fewest atoms of a uniform system: of all n[0] n[1]
// n[2] = ranks, the least volume of a sub-domain grown by `reach` on every
// side. A sub-domain may be thinner than `reach`: its ghosts then come from
// the sub-domains beyond its neighbours too.
RankGrid choose_grid(int ranks, double reach);

// The fractional coordinates of a position, and the grid cell along each axis.
void fractional_position(double x, double y, double z, double (&s)[3]);
void grid_cell(const RankGrid& grid, const double (&s)[3], int (&cell)[3]);
int rank_of_cell(const RankGrid& grid, const int (&cell)[3]);

// The ranks other than `owner` whose sub-domain is within `reach` of the
// point at fractional coordinates s, each once, in increasing order, into
// `ranks` (room for every rank); their count.
int ghost_ranks(const RankGrid& grid, const double (&s)[3], double reach, int owner, int* ranks);

}  // namespace covmd
