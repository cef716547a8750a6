// Building the five spline data files from a table of knot values.
//
// A knot holds the value and the first derivatives at an integer grid point
// (the mixed derivatives are zero unless the table gives them). Each grid cell
// [I, I+1] x [J, J+1] (x [N, N+1]) is fitted with the bicubic or tricubic
// Hermite polynomial through its corner knots; the coefficients are written in
// the absolute coordinates the engine evaluates them in, coefficient
// l = 1 + 4 e1 + e2 (bicubic) or 1 + 16 e1 + 4 e2 + e3 (tricubic) multiplying
// x1^e1 x2^e2 (x3^e3). Knots missing from the table are zero.
#pragma once

#include <array>
#include <istream>
#include <string>

namespace covmd::tools {

inline constexpr int knot_grid = 10;  // grid points 1..10 along every argument

// Bound on the magnitude of a knot value or derivative. A fitted coefficient
// is a sum of knot values times Hermite and binomial factors whose magnitudes
// add up to less than 1e12 (the cell origins reach 9), so within this bound
// every coefficient the tool writes is finite and readable by the engine.
inline constexpr double max_knot_magnitude = 1e280;

enum SplineKind { kind_cc = 0, kind_ch = 1, kind_hh = 2, kind_tors = 3, kinds_3d = 4 };

// Bicubic knot: value, d/dx1, d/dx2, d2/dx1dx2.
using Knot2 = std::array<double, 4>;
// Tricubic knot: value, d1, d2, d3, d12, d13, d23, d123.
using Knot3 = std::array<double, 8>;

struct KnotTable {
  // [partner type t 1..2][I][J], index 0 unused.
  Knot2 bicubic[3][knot_grid + 1][knot_grid + 1] = {};
  // [kind][L][M][N]
  Knot3 tricubic[kinds_3d][knot_grid + 1][knot_grid + 1][knot_grid + 1] = {};
};

// Reads the plain-text knot table; throws std::runtime_error naming the line on a
// bad record or a value beyond max_knot_magnitude.
//   bicubic  t I J  value d1 d2 [d12]
//   tricubic KIND L M N  value d1 d2 d3 [d12 d13 d23 d123]     KIND: cc, ch, hh or tors
// Blank lines and lines starting with # are ignored.
void read_knot_table(std::istream& in, KnotTable& table);

// Absolute-coordinate coefficients of the Hermite cell with lower corner (I, J).
std::array<double, 16> bicubic_cell(const KnotTable& table, int t, int I, int J);
// Absolute-coordinate coefficients of the Hermite cell with lower corner (L, M, N).
std::array<double, 64> tricubic_cell(const KnotTable& table, int kind, int L, int M, int N);

// Writes inter2d_iv.d, inter3d_iv_new.d, inter3d_ch.d, inter3d_h.d and inter3dtors.d
// into `directory` (which must exist), each with `type_code`. Cells and knot
// values that are all zero are left out, so an all-zero table gives the neutral set.
void write_spline_files(const KnotTable& table, const std::string& directory, int type_code);

}  // namespace covmd::tools
