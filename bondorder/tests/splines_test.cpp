// bcuint, radic, tor: cell polynomials with known values and derivatives,
// cell selection and the clamping rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bondorder/params.h"
#include "bondorder/splines.h"
#include "bondorder/tests/test_support.h"
#include "core/fatal.h"

namespace covmd {
namespace {

using testing::set_up_bond_order;

// Coefficient of term (e1, e2[, e3]) in a cell; `cell` makes every cell's
// polynomial different, so a value tells which cell was used.
double coefficient(int cell, int e1, int e2, int e3 = 0) {
  // With e3 left at 0 the last term drops out, so the two-argument cells use the same formula. The
  // constant term of cell 0 is 0.1 + 0.1 = 0.2. A step of one in the cell number shifts every
  // coefficient by 0.01, so at x = (1, 1) the sixteen bicubic terms differ by 0.16 in sum, far
  // above the test tolerance.
  return 0.01 * cell + 0.1 * (e1 + 1) - 0.05 * (e2 + 2) * (e2 - 1) + 0.02 * e3 * (3 - e1);
}

// Unique for indices 1..10, running from 111 to 1110. SetUp adds 1000 per kind and 5000 for the
// torsion table, which keeps the ranges apart: kind 1 ends at 2110 and kind 2 starts at 2111.
int tricubic_cell_id(int L, int M, int N) { return L + 10 * M + 100 * N; }

// A value with its partial derivatives, used both for results and for reference values. Bicubic
// cases keep d3 at 0 on both sides.
struct Expected {
  double v, d1, d2, d3;
};

// The cell polynomial and its partial derivatives from the definition.
Expected bicubic_polynomial(int cell, double x1, double x2) {
  // The arguments must not be zero: a term with exponent 0 evaluates pow(x, -1), which is finite,
  // and so cancelled by its factor 0, only for x other than 0.
  Expected e{0, 0, 0, 0};
  for (int e1 = 0; e1 <= 3; ++e1)
    for (int e2 = 0; e2 <= 3; ++e2) {
      const double c = coefficient(cell, e1, e2);
      e.v += c * std::pow(x1, e1) * std::pow(x2, e2);
      e.d1 += c * e1 * std::pow(x1, e1 - 1) * std::pow(x2, e2);
      e.d2 += c * e2 * std::pow(x1, e1) * std::pow(x2, e2 - 1);
    }
  return e;
}

Expected tricubic_polynomial(int cell, double x1, double x2, double x3) {
  Expected e{0, 0, 0, 0};
  for (int e1 = 0; e1 <= 3; ++e1)
    for (int e2 = 0; e2 <= 3; ++e2)
      for (int e3 = 0; e3 <= 3; ++e3) {
        const double c = coefficient(cell, e1, e2, e3);
        const double p1 = std::pow(x1, e1), p2 = std::pow(x2, e2), p3 = std::pow(x3, e3);
        e.v += c * p1 * p2 * p3;
        e.d1 += c * e1 * std::pow(x1, e1 - 1) * p2 * p3;
        e.d2 += c * e2 * p1 * std::pow(x2, e2 - 1) * p3;
        e.d3 += c * e3 * p1 * p2 * std::pow(x3, e3 - 1);
      }
  return e;
}

class SplinesTest : public ::testing::Test {
 protected:
  // Runs before each test, so a test may overwrite coefficients without affecting the next one.
  void SetUp() override {
    set_up_bond_order(0.3);
    // Coefficients stored in the documented term order: l = 1 + 4 e1 + e2 and
    // l = 1 + 16 e1 + 4 e2 + e3.
    for (int t = 1; t <= 2; ++t)
      for (int I = 1; I <= 10; ++I)
        for (int J = 1; J <= 10; ++J)
          for (int e1 = 0; e1 <= 3; ++e1)
            for (int e2 = 0; e2 <= 3; ++e2)
              bo.corr2d_coeff[t][I][J][1 + 4 * e1 + e2] = coefficient(bicubic_cell(t, I, J), e1, e2);
    for (int L = 1; L <= 10; ++L)
      for (int M = 1; M <= 10; ++M)
        for (int N = 1; N <= 10; ++N)
          for (int e1 = 0; e1 <= 3; ++e1)
            for (int e2 = 0; e2 <= 3; ++e2)
              for (int e3 = 0; e3 <= 3; ++e3) {
                // Runs from 1 to 64; exponents (1, 2, 3) give 1 + 16 + 8 + 3 = 28.
                const int l = 1 + 16 * e1 + 4 * e2 + e3;
                const int id = tricubic_cell_id(L, M, N);
                for (int kind = 1; kind <= 3; ++kind)
                  bo.corr3d_coeff[kind][L][M][N][l] = coefficient(id + 1000 * kind, e1, e2, e3);
                bo.tors_coeff[L][M][N][l] = coefficient(id + 5000, e1, e2, e3);
              }
  }

  // Unique for t = 1..2 and indices 1..10: t = 1 covers 111 to 210, t = 2 covers 211 to 310.
  static int bicubic_cell(int t, int I, int J) { return 100 * t + 10 * I + J; }
};

// The tolerance grows with the value because rounding does: at (10.9, 10.1) the highest power
// product is about 1.3e6. The derivatives share the tolerance of the value.
void expect_near(const Expected& got, const Expected& want, const std::string& what) {
  const double tolerance = 1e-11 * (1.0 + std::fabs(want.v));
  EXPECT_NEAR(got.v, want.v, tolerance) << what;
  EXPECT_NEAR(got.d1, want.d1, tolerance) << what;
  EXPECT_NEAR(got.d2, want.d2, tolerance) << what;
  EXPECT_NEAR(got.d3, want.d3, tolerance) << what;
}

TEST_F(SplinesTest, BicubicEvaluatesTheChosenCellAtTheArguments) {
  struct Case {
    int t;
    double x1, x2;
    int I, J;
  };
  const Case cases[] = {{1, 1.0, 1.0, 1, 1}, {2, 2.5, 3.25, 2, 3}, {1, 3.7, 1.2, 3, 1}, {2, 10.9, 10.1, 10, 10}};
  for (const auto& c : cases) {
    // The sevens make an output that bcuint leaves unwritten fail the comparison; d3 starts at 0
    // because bcuint has no such output.
    Expected got{7, 7, 7, 0};
    bcuint(1, c.t, c.x1, c.x2, c.I, c.J, got.v, got.d1, got.d2);
    expect_near(got, bicubic_polynomial(bicubic_cell(c.t, c.I, c.J), c.x1, c.x2),
                "t=" + std::to_string(c.t) + " x=" + std::to_string(c.x1) + "," + std::to_string(c.x2));
  }
}

// Only the indices are clamped. The arguments stay as given, so the edge cell's polynomial is
// extrapolated: indices (11, 12) use cell (10, 10) but are still evaluated at (11.5, 12.0). An
// index of -1 becomes 1, whereas 0 stops the run, as the next test shows.
TEST_F(SplinesTest, BicubicClampsCellIndicesToTheGrid) {
  Expected got{0, 0, 0, 0};
  bcuint(1, 2, 11.5, 12.0, 11, 12, got.v, got.d1, got.d2);
  expect_near(got, bicubic_polynomial(bicubic_cell(2, 10, 10), 11.5, 12.0), "beyond the last cell");
  bcuint(1, 1, 0.5, 2.0, -1, 2, got.v, got.d1, got.d2);
  expect_near(got, bicubic_polynomial(bicubic_cell(1, 1, 2), 0.5, 2.0), "below the first cell");
}

TEST_F(SplinesTest, BicubicStopsOnAZeroIndexWithItsFourIntegers) {
  struct Case {
    int centre, t, I, J;
    const char* line;
  };
  // The message prints t before the centre: centre 1 with t = 2 and cell (0, 3) gives 2 1 0 3. A
  // zero t stops the run just like a zero cell index.
  const Case cases[] = {{1, 2, 0, 3, "  2 1 0 3"}, {2, 1, 4, 0, "  1 2 4 0"}, {1, 0, 1, 1, "  0 1 1 1"}};
  for (const auto& c : cases) {
    double v = 7, d1 = 7, d2 = 7;
    try {
      bcuint(c.centre, c.t, 1.5, 1.5, c.I, c.J, v, d1, d2);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no stop for " << c.line;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.lines, std::vector<std::string>{c.line});
    }
    // The sevens set before the call show that the outputs are cleared before the stop is thrown.
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(d1, 0.0);
  }
}

TEST_F(SplinesTest, RadicSelectsKindCellAndClamps) {
  struct Case {
    const char* name;
    int type_i, type_j;
    double x1, x2, x3;
    int kind, L, M, N;
    double at1, at2, at3;  // where the polynomial is evaluated, left in the arguments
  };
  // Types (1, 1) select kind 1, a mixed pair in either order kind 2, and (2, 2) kind 3. The first
  // two arguments are capped at 4.0 and the third at 9.0, but values below 1 keep their argument
  // and only the cell is raised to 1.
  const Case cases[] = {
      {"inside the grid", 1, 1, 2.5, 1.5, 3.5, 1, 2, 1, 3, 2.5, 1.5, 3.5},
      {"exact integers start their cell", 1, 1, 2.0, 3.0, 1.0, 1, 2, 3, 1, 2.0, 3.0, 1.0},
      {"3.99 stays in cell 3", 1, 2, 3.99, 1.0, 1.0, 2, 3, 1, 1, 3.99, 1.0, 1.0},
      {"7.3 is evaluated at 4.0", 2, 1, 7.3, 1.2, 2.0, 2, 4, 1, 2, 4.0, 1.2, 2.0},
      {"second argument clamped too", 2, 2, 1.5, 4.0, 2.0, 3, 1, 4, 2, 1.5, 4.0, 2.0},
      {"8.99 stays in cell 8", 1, 1, 1.5, 1.5, 8.99, 1, 1, 1, 8, 1.5, 1.5, 8.99},
      {"9.0 is cell 9", 1, 1, 1.5, 1.5, 9.0, 1, 1, 1, 9, 1.5, 1.5, 9.0},
      {"12.5 is evaluated at 9.0", 2, 2, 1.5, 1.5, 12.5, 3, 1, 1, 9, 1.5, 1.5, 9.0},
      {"9.5 is evaluated at 9.0", 1, 1, 1.5, 1.5, 9.5, 1, 1, 1, 9, 1.5, 1.5, 9.0},
      {"below the grid uses cell 1", 1, 1, 0.5, 1.5, 1.5, 1, 1, 1, 1, 0.5, 1.5, 1.5},
  };
  for (const auto& c : cases) {
    // radic takes these by reference and writes the capped values back, hence the copies and the
    // exact comparisons after the call.
    double x1 = c.x1, x2 = c.x2, x3 = c.x3;
    Expected got{7, 7, 7, 7};
    radic(c.type_i, c.type_j, x1, x2, x3, got.v, got.d1, got.d2, got.d3);
    EXPECT_EQ(x1, c.at1) << c.name;
    EXPECT_EQ(x2, c.at2) << c.name;
    EXPECT_EQ(x3, c.at3) << c.name;
    expect_near(got, tricubic_polynomial(tricubic_cell_id(c.L, c.M, c.N) + 1000 * c.kind, c.at1, c.at2, c.at3),
                c.name);
  }
}

TEST_F(SplinesTest, TorIsZeroFromFourAndClampsOnlyItsCells) {
  struct Case {
    const char* name;
    double x1, x2, x3;
    bool zero;
    int L, M, N;
  };
  // Here x3 is not capped as in radic: 11.5 uses cell 10 but is evaluated at 11.5. The cell
  // indices of the zero rows are placeholders that are not read.
  const Case cases[] = {
      {"3.99 gives the polynomial", 3.99, 2.5, 4.5, false, 3, 2, 4},
      {"exact integers start their cell", 2.0, 1.0, 6.0, false, 2, 1, 6},
      {"x1 = 4.0 gives zero", 4.0, 2.5, 4.5, true, 0, 0, 0},
      {"x2 = 4.0 gives zero", 1.5, 4.0, 4.5, true, 0, 0, 0},
      {"x1 above 4 gives zero", 7.3, 1.0, 1.0, true, 0, 0, 0},
      {"x3 beyond the grid uses cell 10", 1.5, 1.5, 11.5, false, 1, 1, 10},
      {"below the grid uses cell 1", 0.5, 1.5, 1.5, false, 1, 1, 1},
  };
  for (const auto& c : cases) {
    Expected got{7, 7, 7, 7};
    tor(c.x1, c.x2, c.x3, got.v, got.d1, got.d2, got.d3);
    const Expected want = c.zero ? Expected{0, 0, 0, 0}
                                 : tricubic_polynomial(tricubic_cell_id(c.L, c.M, c.N) + 5000, c.x1, c.x2, c.x3);
    expect_near(got, want, c.name);
  }
}

TEST_F(SplinesTest, ZeroExponentTermsAddOnlyToTheValue) {
  // Only the constant term and the x1-only terms of one cell: d2 and d3 vanish.
  for (int l = 1; l <= 64; ++l) bo.corr3d_coeff[1][2][2][2][l] = 0.0;
  bo.corr3d_coeff[1][2][2][2][1] = 1.5;       // constant
  bo.corr3d_coeff[1][2][2][2][1 + 16] = 2.0;  // x1
  bo.corr3d_coeff[1][2][2][2][1 + 48] = 0.5;  // x1^3
  // All three arguments lie in cell (2, 2, 2), the one just filled. The value is 1.5 + 5 + 7.8125
  // = 14.3125 and d1 is 2 + 9.375 = 11.375.
  double x1 = 2.5, x2 = 2.25, x3 = 2.75;
  double v, d1, d2, d3;
  radic(1, 1, x1, x2, x3, v, d1, d2, d3);
  EXPECT_DOUBLE_EQ(v, 1.5 + 2.0 * 2.5 + 0.5 * 2.5 * 2.5 * 2.5);
  EXPECT_DOUBLE_EQ(d1, 2.0 + 1.5 * 2.5 * 2.5);
  EXPECT_EQ(d2, 0.0);
  EXPECT_EQ(d3, 0.0);
}

}  // namespace
}  // namespace covmd
