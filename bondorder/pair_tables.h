// Tabulated pair functions of the bond-order model, filled once per run by
// `mtable` and read by `caguts`.
//
// For a pair of types (i, j) the grid has table_points points: point n stands
// for r = (n - 1) * table_step[i][j], table_step = R2 / 9998, so point 9999 is
// R2 and point 10000 lies one step beyond it (and is zero). Tables are indexed
// [i][j][n] with n contiguous, symmetric in (i, j); unparameterised pairs
// (carbon or hydrogen with silicon or germanium) have step 0 and zero tables.
#pragma once

#include "bondorder/params.h"

namespace covmd {

inline constexpr int table_points = 10000;
inline constexpr int table_last_cell = table_points - 1;  // highest n of a lookup

struct PairTables {
  double table_step[bo_types + 1][bo_types + 1];
  double tab_fc[bo_types + 1][bo_types + 1][table_points + 1];     // fc
  double tab_dfc[bo_types + 1][bo_types + 1][table_points + 1];    // dfc/dr
  double tab_attr[bo_types + 1][bo_types + 1][table_points + 1];   // fc * V_A, V_A halved
  double tab_dattr[bo_types + 1][bo_types + 1][table_points + 1];  // +(d(fc * V_A)/dr) / r
  double tab_rep[bo_types + 1][bo_types + 1][table_points + 1];    // fc * V_R
  double tab_drep[bo_types + 1][bo_types + 1][table_points + 1];   // -(d(fc * V_R)/dr) / r
};

extern PairTables pair_tables;

// Grid point and weight of a lookup at distance r (0 <= r <= R2) for a pair
// with grid step `step` > 0: value = T[n] + (T[n + 1] - T[n]) * weight.
struct TablePoint {
  int n;
  double weight;
};

inline TablePoint table_point(double r, double step) {
  const double x = r / step;
  int n = static_cast<int>(x) + 1;
  if (n > table_last_cell) n = table_last_cell;
  return {n, x - static_cast<double>(n - 1)};
}

inline double table_value(const double (&table)[table_points + 1], TablePoint p) {
  return table[p.n] + (table[p.n + 1] - table[p.n]) * p.weight;
}

}  // namespace covmd
