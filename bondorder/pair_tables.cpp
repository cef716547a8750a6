// `mtable`: the pair functions of every type pair on a grid of 10000 points.
#include "bondorder/pair_tables.h"

#include <cmath>

#include "bondorder/bondorder.h"

namespace covmd {

// Samples cutoff, attraction and repulsion with their radial derivatives, so that later lookups
// only interpolate. `mtable` walks the pairs with i <= j, `pair_functions` evaluates one distance
// from `bo`, and `store` mirrors the result to (j, i). `param` must have filled `bo` first.
PairTables pair_tables;

namespace {

struct PairValuesAt {
  double fc, dfc, attr, dattr, rep, drep;
};

void store(int i, int j, int n, const PairValuesAt& v) {
  PairTables& t = pair_tables;
  t.tab_fc[i][j][n] = t.tab_fc[j][i][n] = v.fc;
  t.tab_dfc[i][j][n] = t.tab_dfc[j][i][n] = v.dfc;
  t.tab_attr[i][j][n] = t.tab_attr[j][i][n] = v.attr;
  t.tab_dattr[i][j][n] = t.tab_dattr[j][i][n] = v.dattr;
  t.tab_rep[i][j][n] = t.tab_rep[j][i][n] = v.rep;
  t.tab_drep[i][j][n] = t.tab_drep[j][i][n] = v.drep;
}

PairValuesAt pair_functions(int i, int j, double r) {
  const double r1 = bo.cut_inner[i][j];
  const double r2 = bo.cut_outer[i][j];
  const double factor = bo.cut_factor[i][j];

  double fc = 0.0;
  double dfc = 0.0;
  // The phase runs from 0 at R1 to pi at R2; for C-C (1.7, 2.0), r = 1.85 gives pi/2 and fc = 0.5.
  if (r < r2) {
    const double x = (r - r1) * factor;
    fc = (1.0 + std::cos(x)) / 2.0;
    dfc = -(factor / 2.0) * std::sin(x);
  }
  // Overrides the cosine, which would fall below 1 again inside R1.
  if (r <= r1) {
    fc = 1.0;
    dfc = 0.0;
  }

  const double b1 = bo.attr_beta1[i][j];
  const double b2 = bo.attr_beta2[i][j];
  const double b3 = bo.attr_beta3[i][j];
  const double e1 = bo.attr_b1[i][j] * std::exp(-b1 * r);
  const double e2 = bo.attr_b2[i][j] * std::exp(-b2 * r);
  const double e3 = bo.attr_b3[i][j] * std::exp(-b3 * r);
  const double va = (e1 + e2 + e3) / 2.0;
  const double dva = (-b1 * e1 - b2 * e2 - b3 * e3) / 2.0;

  const double alpha = bo.rep_alpha[i][j];
  const double q_length = bo.rep_q[i][j];
  const double e = bo.rep_a[i][j] * std::exp(-alpha * r);
  const double de = -alpha * e;
  const double q = 1.0 + q_length / r;
  const double dq = -q_length / (r * r);
  const double vr = e * q;
  const double dvr = de * q + e * dq;

  // Slopes are divided by r so that multiplying by the pair vector gives a force; the signs differ
  // because attraction enters the energy negatively.
  return {fc, dfc, fc * va, (fc * dva + dfc * va) / r, fc * vr, -(fc * dvr + dfc * vr) / r};
}

}  // namespace

void mtable() {
  PairTables& t = pair_tables;
  for (int i = 1; i <= bo_types; ++i)
    for (int j = i; j <= bo_types; ++j) {
      const double step = bo.cut_outer[i][j] / 9998.0;
      t.table_step[i][j] = t.table_step[j][i] = step;

      // The distance advances by repeated addition, so point n carries the sum
      // of n - 1 steps.
      double r = 0.0;
      for (int n = 2; n <= table_last_cell; ++n) {
        // With a zero step r would stay 0 and Q / r would be 0 / 0.
        if (step == 0.0) {
          store(i, j, n, {});
          continue;
        }
        r = r + step;
        store(i, j, n, pair_functions(i, j, r));
      }

      // Point 1 is r = 0, where the formulas divide by zero, so it borrows point 2, which must
      // already be stored.
      store(i, j, 1,
            {0.0, 0.0, t.tab_attr[i][j][2], t.tab_dattr[i][j][2], t.tab_rep[i][j][2], t.tab_drep[i][j][2]});
      // A lookup in cell 9999 also reads this point.
      store(i, j, table_points, {});
    }
}

}  // namespace covmd
