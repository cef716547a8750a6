// Evaluators of the bicubic and tricubic correction splines.
//
// Each cell polynomial is a sum of terms c_l * x1^p1 * x2^p2 (* x3^p3) in the
// arguments themselves; the terms are summed in coefficient order and each
// derivative term is formed as term * p / x. Cell indices outside 1..10 are
// clamped to the nearest grid cell, so an argument beyond the grid is
// evaluated with the polynomial of the last cell instead of reading outside
// the tables.
#include "bondorder/params.h"
#include "bondorder/splines.h"
#include "core/fatal.h"
#include "core/format.h"

namespace covmd {

namespace {

inline int clamp_cell(int index) {
  if (index < 1) return 1;
  if (index > spline_grid) return spline_grid;
  return index;
}

// The cell starting at or below x, as a truncation toward zero would give it,
// clamped to the grid before any conversion can overflow.
inline int cell_of(double x) {
  if (!(x >= 1.0)) return 1;
  if (x >= static_cast<double>(spline_grid)) return spline_grid;
  return static_cast<int>(x);
}

// x^0 .. x^3, formed once per evaluation as repeated squaring forms them
// (x^3 = x * x^2), so every term keeps its bits.
struct Powers {
  double p[4];
  explicit Powers(double x) : p{1.0, x, x * x, x * (x * x)} {}
};

void tricubic(const double (&c)[65], double x1, double x2, double x3, double& v, double& d1, double& d2,
              double& d3) {
  const Powers w1(x1);
  const Powers w2(x2);
  const Powers w3(x3);
  for (int l = 1; l <= 64; ++l) {
    const int p1 = bo.tricubic_pow1[l];
    const int p2 = bo.tricubic_pow2[l];
    const int p3 = bo.tricubic_pow3[l];
    const double term = c[l] * w1.p[p1] * w2.p[p2] * w3.p[p3];
    v += term;
    // A zero exponent's derivative term is an exact zero, and a sum that starts
    // at +0 never becomes -0, so leaving the term out keeps the bits.
    if (p1 != 0) d1 += term * p1 / x1;
    if (p2 != 0) d2 += term * p2 / x2;
    if (p3 != 0) d3 += term * p3 / x3;
  }
}

}  // namespace

void bcuint(int centre_type, int t, double x1, double x2, int I, int J, double& v, double& d1, double& d2) {
  v = 0.0;
  d1 = 0.0;
  d2 = 0.0;
  // A zero index cannot come from valid input; the partner type has no table
  // outside 1..2 either.
  if (t <= 0 || t > 2 || I == 0 || J == 0) {
    throw FatalError(FreeLine().integer(t).integer(centre_type).integer(I).integer(J).lines());
  }
  const double(&c)[17] = bo.corr2d_coeff[t][clamp_cell(I)][clamp_cell(J)];
  const Powers w1(x1);
  const Powers w2(x2);
  for (int l = 1; l <= 16; ++l) {
    const int p1 = bo.bicubic_pow1[l];
    const int p2 = bo.bicubic_pow2[l];
    const double term = c[l] * w1.p[p1] * w2.p[p2];
    v += term;
    d1 += term * p1 / x1;
    d2 += term * p2 / x2;
  }
}

void radic(int type_i, int type_j, double& x1, double& x2, double& x3, double& v, double& d1, double& d2,
           double& d3) {
  int L = cell_of(x1);
  int M = cell_of(x2);
  int N = cell_of(x3);
  v = 0.0;
  d1 = 0.0;
  d2 = 0.0;
  d3 = 0.0;
  const int kind = type_i + type_j - 1;
  // Coordinations of four or more and conjugation numbers of nine or more are
  // evaluated at exactly 4 and 9, and the caller keeps the clamped values.
  if (L > 3) {
    L = 4;
    x1 = 4.0;
  }
  if (M > 3) {
    M = 4;
    x2 = 4.0;
  }
  if (N > 8) {
    N = 9;
    x3 = 9.0;
  }
  tricubic(bo.corr3d_coeff[kind][L][M][N], x1, x2, x3, v, d1, d2, d3);
}

void tor(double x1, double x2, double x3, double& v, double& d1, double& d2, double& d3) {
  v = 0.0;
  d1 = 0.0;
  d2 = 0.0;
  d3 = 0.0;
  if (x1 >= 4.0 || x2 >= 4.0) return;
  tricubic(bo.tors_coeff[cell_of(x1)][cell_of(x2)][cell_of(x3)], x1, x2, x3, v, d1, d2, d3);
}

}  // namespace covmd
