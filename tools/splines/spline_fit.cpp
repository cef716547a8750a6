/*
 * Parses a text table of knots, fits a Hermite polynomial to each grid cell and prints its
 * coefficients in absolute coordinates. read_knot_table fills a KnotTable after checking indices
 * and magnitudes; write_spline_files then walks the cells through bicubic_cell and tricubic_cell,
 * which add up products of one-dimensional basis polynomials. The table is the one thing passed
 * between the two stages and is not changed by the second. Faults in the input or in writing end
 * in std::runtime_error.
 */
#include "tools/splines/spline_fit.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/common/text_lines.h"

namespace covmd::tools {
namespace {

// Cubic Hermite basis on [0, 1] as power coefficients: hermite[corner][order][power],
// corner 0/1 the lower/upper end, order 0 the value, 1 the slope.
constexpr double hermite[2][2][4] = {
    {{1.0, 0.0, -3.0, 2.0}, {0.0, 1.0, -2.0, 1.0}},
    {{0.0, 0.0, 3.0, -2.0}, {0.0, 0.0, -1.0, 1.0}},
};

// Turns the power coefficients of p(u) with u = x - origin into those of p(x).
std::array<double, 4> to_absolute(const double (&local)[4], double origin) {
  static constexpr double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  std::array<double, 4> absolute{};
  // Expands local[p] (x - origin)^p by the binomial theorem. With origin 2 the square becomes x^2
  // - 4x + 4, so local[2] = 1 adds 4, -4 and 1 to absolute[0], [1] and [2].
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k <= p; ++k) absolute[k] += local[p] * binomial[p][k] * std::pow(-origin, p - k);
  return absolute;
}

// Absolute 1-D basis polynomial of `corner`, `order` for the cell starting at `origin`.
std::array<double, 4> basis(int corner, int order, int origin) {
  // Cells are one unit wide, so the slopes need no scaling by a cell width.
  return to_absolute(hermite[corner][order], origin);
}

// An index past the grid yields a shared zero knot instead of reading beyond the array. Lower
// bounds and t are not tested, so callers must pass values of at least 0 and a t of at most 2.
const Knot2& knot2(const KnotTable& table, int t, int I, int J) {
  static const Knot2 zero{};
  if (I > knot_grid || J > knot_grid) return zero;
  return table.bicubic[t][I][J];
}

// The same rule in three dimensions: one index past the grid is enough to get the zero knot.
const Knot3& knot3(const KnotTable& table, int kind, int L, int M, int N) {
  static const Knot3 zero{};
  if (L > knot_grid || M > knot_grid || N > knot_grid) return zero;
  return table.tricubic[kind][L][M][N];
}

// Position of the derivative of orders (a, b, c) in a tricubic knot.
int knot3_slot(int a, int b, int c) {
  // Knot3 stores the value, the three slopes and then the mixed derivatives, which is not binary
  // order: (1, 0, 1) maps to slot 5 for d13 and (0, 1, 1) to slot 6 for d23.
  static constexpr int slot[2][2][2] = {{{0, 3}, {2, 6}}, {{1, 5}, {4, 7}}};
  return slot[a][b][c];
}

// Names are matched case-sensitively; -1 lets the caller report an unknown one with its line
// number.
int parse_kind(const std::string& name) {
  if (name == "cc") return kind_cc;
  if (name == "ch") return kind_ch;
  if (name == "hh") return kind_hh;
  if (name == "tors") return kind_tors;
  return -1;
}

bool in_grid(int index) { return index >= 1 && index <= knot_grid; }

// Seventeen significant digits are enough to read the same double back.
void write_real(std::FILE* f, double v) { std::fprintf(f, " %.17g", v); }

bool all_zero(const double* v, int n) {
  for (int k = 0; k < n; ++k)
    if (v[k] != 0.0) return false;
  return true;
}

// Truncates an existing file. The caller owns the returned stream and hands it to finish, which
// closes it.
std::FILE* create(const std::string& directory, const char* name) {
  const std::string path = directory + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  return f;
}

// Closes a file made by create; buffered output that cannot be written (a full disk) fails here.
void finish(std::FILE* f, const std::string& directory, const char* name) {
  // The error flag has to be read while the stream is still open. fclose stands first in the
  // condition below so that it runs even after an earlier write error.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) throw std::runtime_error("cannot write " + directory + "/" + name);
}

void write_3d_file(const KnotTable& table, const std::string& directory, const char* name, int kind,
                   int type_code) {
  std::FILE* f = create(directory, name);
  std::fprintf(f, "%d\n", type_code);
  // A cell is named by its lower corner, so the loops stop at 9, whose upper corner is grid point
  // 10.
  for (int L = 1; L < knot_grid; ++L)
    for (int M = 1; M < knot_grid; ++M)
      for (int N = 1; N < knot_grid; ++N) {
        const auto c = tricubic_cell(table, kind, L, M, N);
        if (all_zero(c.data(), 64)) continue;
        std::fprintf(f, "%d %d %d\n", L, M, N);
        for (int l = 0; l < 64; ++l) {
          write_real(f, c[l]);
          if (l % 4 == 3) std::fputc('\n', f);
        }
      }
  finish(f, directory, name);
}

}  // namespace

void read_knot_table(std::istream& in, KnotTable& table) {
  std::string line;
  int number = 0;
  while (read_text_line(in, line)) {
    // Blank and comment lines are counted too, so messages match the line numbers of the file.
    ++number;
    std::istringstream words(line);
    std::string form;
    if (!(words >> form) || form[0] == '#') continue;
    const auto fail = [&](const std::string& why) {
      throw std::runtime_error("knot table line " + std::to_string(number) + ": " + why);
    };
    std::vector<double> values;
    const auto read_values = [&] {
      // Stops at the end of the line or at a word that is no number; the eof test after the record
      // tells 1.5x from a proper end.
      for (double v; words >> v;) {
        if (!(std::fabs(v) <= max_knot_magnitude))
          fail("a knot value beyond 1e280 in magnitude, whose fitted coefficients could overflow");
        values.push_back(v);
      }
    };
    if (form == "bicubic") {
      int t = 0, I = 0, J = 0;
      if (!(words >> t >> I >> J)) fail("expected t I J after 'bicubic'");
      if (t < 1 || t > 2) fail("partner type " + std::to_string(t) + " is not 1 or 2");
      if (!in_grid(I) || !in_grid(J)) fail("grid index outside 1..10");
      read_values();
      if (values.size() != 3 && values.size() != 4) fail("expected 3 or 4 numbers after the indices");
      Knot2& k = table.bicubic[t][I][J];
      // Clearing first makes a repeated record replace the earlier one whole, including a mixed
      // derivative that the new record leaves out.
      k = {};
      for (std::size_t n = 0; n < values.size(); ++n) k[n] = values[n];
    } else if (form == "tricubic") {
      std::string kind_name;
      int L = 0, M = 0, N = 0;
      if (!(words >> kind_name >> L >> M >> N)) fail("expected KIND L M N after 'tricubic'");
      const int kind = parse_kind(kind_name);
      if (kind < 0) fail("unknown kind '" + kind_name + "' (cc, ch, hh or tors)");
      if (!in_grid(L) || !in_grid(M) || !in_grid(N)) fail("grid index outside 1..10");
      read_values();
      if (values.size() != 4 && values.size() != 8) fail("expected 4 or 8 numbers after the indices");
      Knot3& k = table.tricubic[kind][L][M][N];
      // As for bicubic knots, four numbers leave the mixed derivatives at zero.
      k = {};
      for (std::size_t n = 0; n < values.size(); ++n) k[n] = values[n];
    } else {
      fail("unknown record '" + form + "' (bicubic or tricubic)");
    }
    if (!words.eof()) fail("unreadable number");
  }
}

std::array<double, 16> bicubic_cell(const KnotTable& table, int t, int I, int J) {
  std::array<double, 16> c{};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const Knot2& k = knot2(table, t, I + a, J + b);
      // Knot2 lists d/dx1 before d/dx2, so k[1] belongs to x order 1 and k[2] to y order 1.
      const double corner[2][2] = {{k[0], k[2]}, {k[1], k[3]}};  // [x order][y order]
      for (int alpha = 0; alpha < 2; ++alpha)
        for (int beta = 0; beta < 2; ++beta) {
          const double value = corner[alpha][beta];
          if (value == 0.0) continue;
          // A lone value of 1 at knot (1, 1) in cell (1, 1) gives -4 + 12x - 9x^2 + 2x^3 along
          // each axis: 1 at x = 1, 0 at x = 2. The constant c[0] is then 16.
          const auto bx = basis(a, alpha, I);
          const auto by = basis(b, beta, J);
          // The second exponent runs fastest: x1^1 x2^2 lands in c[6], coefficient l = 7.
          for (int e1 = 0; e1 < 4; ++e1)
            for (int e2 = 0; e2 < 4; ++e2) c[4 * e1 + e2] += value * bx[e1] * by[e2];
        }
    }
  return c;
}

std::array<double, 64> tricubic_cell(const KnotTable& table, int kind, int L, int M, int N) {
  std::array<double, 64> c{};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int d = 0; d < 2; ++d) {
        const Knot3& k = knot3(table, kind, L + a, M + b, N + d);
        for (int alpha = 0; alpha < 2; ++alpha)
          for (int beta = 0; beta < 2; ++beta)
            for (int gamma = 0; gamma < 2; ++gamma) {
              // alpha, beta and gamma are derivative orders, while a, b and d select the corner.
              const double value = k[knot3_slot(alpha, beta, gamma)];
              if (value == 0.0) continue;
              const auto b1 = basis(a, alpha, L);
              const auto b2 = basis(b, beta, M);
              const auto b3 = basis(d, gamma, N);
              // x1^1 x2^2 x3^3 lands in c[16 + 8 + 3] = c[27].
              for (int e1 = 0; e1 < 4; ++e1)
                for (int e2 = 0; e2 < 4; ++e2)
                  for (int e3 = 0; e3 < 4; ++e3) c[16 * e1 + 4 * e2 + e3] += value * b1[e1] * b2[e2] * b3[e3];
            }
      }
  return c;
}

void write_spline_files(const KnotTable& table, const std::string& directory, int type_code) {
  std::FILE* f = create(directory, "inter2d_iv.d");
  std::fprintf(f, "%d\n", type_code);
  // The first part lists nonzero knot values and includes grid point 10. A knot with slopes but no
  // value is absent here, yet still shapes the cells of the second part.
  for (int t = 1; t <= 2; ++t)
    for (int I = 1; I <= knot_grid; ++I)
      for (int J = 1; J <= knot_grid; ++J)
        if (table.bicubic[t][I][J][0] != 0.0) {
          std::fprintf(f, "%d %d %d", t, I, J);
          write_real(f, table.bicubic[t][I][J][0]);
          std::fputc('\n', f);
        }
  // This row closes the knot list; the rows above start with t of 1 or 2, so it cannot be mistaken
  // for one of them.
  std::fprintf(f, "0 0 0 0\n");
  for (int t = 1; t <= 2; ++t)
    for (int I = 1; I < knot_grid; ++I)
      for (int J = 1; J < knot_grid; ++J) {
        const auto c = bicubic_cell(table, t, I, J);
        if (all_zero(c.data(), 16)) continue;
        std::fprintf(f, "%d %d %d\n", t, I, J);
        for (int l = 0; l < 16; ++l) {
          write_real(f, c[l]);
          if (l % 4 == 3) std::fputc('\n', f);
        }
      }
  finish(f, directory, "inter2d_iv.d");

  // Name and kind must stay paired as here: the files carry no kind of their own, just type_code.
  write_3d_file(table, directory, "inter3d_iv_new.d", kind_cc, type_code);
  write_3d_file(table, directory, "inter3d_ch.d", kind_ch, type_code);
  write_3d_file(table, directory, "inter3d_h.d", kind_hh, type_code);
  write_3d_file(table, directory, "inter3dtors.d", kind_tors, type_code);
}

}  // namespace covmd::tools
