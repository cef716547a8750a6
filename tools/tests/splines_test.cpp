// The spline tool's files, read back by the engine's own reader and evaluated by
// its own evaluators, must reproduce the knots and be smooth across cell faces.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "bondorder/bondorder.h"
#include "bondorder/splines.h"
#include "core/common_n.h"
#include "core/run_files.h"
#include "core/tests/temp_dir.h"
#include "tools/splines/spline_fit.h"

namespace covmd::tools {
namespace {

namespace fs = std::filesystem;
using covmd::testing::read_file;
using covmd::testing::TempDir;

// Knots with random values and slopes of order one, mixed derivatives included.
KnotTable& random_table() {
  static KnotTable table;
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int t = 1; t <= 2; ++t)
    for (int I = 1; I <= knot_grid; ++I)
      for (int J = 1; J <= knot_grid; ++J)
        for (double& v : table.bicubic[t][I][J]) v = u(random);
  for (int kind = 0; kind < kinds_3d; ++kind)
    for (int L = 1; L <= knot_grid; ++L)
      for (int M = 1; M <= knot_grid; ++M)
        for (int N = 1; N <= knot_grid; ++N)
          for (double& v : table.tricubic[kind][L][M][N]) v = u(random);
  return table;
}

// Reads the files in `dir` through the engine's parameter set-up.
void load_into_engine(const fs::path& dir) {
  clear_state();
  setin();
  sim.potential_kind = 1;
  sim.skin = 0.3;
  open_spline_files(dir.string() + "/");
  param();
  close_run_files();
}

// Tolerance of a value computed from absolute-coordinate coefficients: at the
// far cells single terms such as c * x1^3 * x2^3 reach 10^6 times the knot
// values and cancel, which leaves rounding of a few 1e-9. A wrong coefficient
// shows as an error of the order of the knot values (about 1).
constexpr double tolerance = 1e-7;
// In three dimensions the terms reach (2 x1)^3 (2 x2)^3 (2 x3)^3, about 10^9 to
// 10^10 times the knots at x1 = x2 = 4, x3 = 8, which leaves rounding of 1e-6.
constexpr double tricubic_tolerance = 1e-5;

class SplineFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const TempDir dir;
    write_spline_files(random_table(), dir.path().string(), 1);
    load_into_engine(dir.path());
  }
};

TEST_F(SplineFiles, BicubicReproducesKnotsAtEveryCorner) {
  const KnotTable& table = random_table();
  for (int t = 1; t <= 2; ++t)
    for (int I = 1; I < knot_grid; ++I)
      for (int J = 1; J < knot_grid; ++J)
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) {
            double v, d1, d2;
            bcuint(1, t, I + a, J + b, I, J, v, d1, d2);
            const Knot2& k = table.bicubic[t][I + a][J + b];
            ASSERT_NEAR(v, k[0], tolerance) << t << " " << I << " " << J << " corner " << a << b;
            ASSERT_NEAR(d1, k[1], tolerance);
            ASSERT_NEAR(d2, k[2], tolerance);
          }
}

TEST_F(SplineFiles, BicubicIsSmoothAcrossCellFaces) {
  for (int t = 1; t <= 2; ++t)
    for (int I = 1; I + 1 < knot_grid; ++I)
      for (int J = 1; J < knot_grid; ++J)
        for (double y : {0.25, 0.5, 0.9}) {
          double v1, a1, b1, v2, a2, b2;
          bcuint(1, t, I + 1, J + y, I, J, v1, a1, b1);      // upper face of cell I
          bcuint(1, t, I + 1, J + y, I + 1, J, v2, a2, b2);  // lower face of cell I + 1
          ASSERT_NEAR(v1, v2, tolerance);
          ASSERT_NEAR(a1, a2, tolerance);
          ASSERT_NEAR(b1, b2, tolerance);
          bcuint(1, t, J + y, I + 1, J, I, v1, a1, b1);      // the same along the second argument
          bcuint(1, t, J + y, I + 1, J, I + 1, v2, a2, b2);
          ASSERT_NEAR(v1, v2, tolerance);
          ASSERT_NEAR(a1, a2, tolerance);
          ASSERT_NEAR(b1, b2, tolerance);
        }
}

// The argument ranges in which the engine's tricubic cells are the ones written:
// radic clamps x1, x2 at 4 and x3 at 9; the hydrogen-hydrogen cells above
// N = 5 and the dihedral cells above N = 3 are copies made by the reader.
struct TricubicCase {
  const char* name;
  int kind;
  int type_i, type_j;  // for radic; 0 for tor
  int max_12;          // last knot index reached by x1 and x2
  int max_3;           // last knot index reached by x3
};

const TricubicCase tricubic_cases[] = {
    {"carbon-carbon", kind_cc, 1, 1, 4, 9},
    {"carbon-hydrogen", kind_ch, 1, 2, 4, 9},
    {"hydrogen-carbon", kind_ch, 2, 1, 4, 9},
    {"hydrogen-hydrogen", kind_hh, 2, 2, 4, 6},
    {"dihedral", kind_tors, 0, 0, 3, 4},
};

void evaluate(const TricubicCase& c, double x1, double x2, double x3, double out[4]) {
  if (c.type_i == 0) {
    tor(x1, x2, x3, out[0], out[1], out[2], out[3]);
  } else {
    radic(c.type_i, c.type_j, x1, x2, x3, out[0], out[1], out[2], out[3]);
  }
}

TEST_F(SplineFiles, TricubicReproducesKnotsInsideTheClampingRanges) {
  const KnotTable& table = random_table();
  for (const TricubicCase& c : tricubic_cases)
    for (int L = 1; L <= c.max_12; ++L)
      for (int M = 1; M <= c.max_12; ++M)
        for (int N = 1; N <= c.max_3; ++N) {
          double out[4];
          evaluate(c, L, M, N, out);
          const Knot3& k = table.tricubic[c.kind][L][M][N];
          for (int d = 0; d < 4; ++d) ASSERT_NEAR(out[d], k[d], tricubic_tolerance) << c.name << " " << L << M << N << " d" << d;
        }
}

TEST_F(SplineFiles, TricubicIsSmoothAcrossCellFaces) {
  const double inside = 0.37;
  for (const TricubicCase& c : tricubic_cases)
    for (int axis = 0; axis < 3; ++axis) {
      const int last = axis < 2 ? c.max_12 : c.max_3;
      for (int face = 2; face < last; ++face) {
        // Just below and at the face the evaluator picks neighbouring cells.
        double below[3] = {1 + inside, 2 + inside, 1 + inside};
        double at[3] = {1 + inside, 2 + inside, 1 + inside};
        below[axis] = face - 1e-7;
        at[axis] = face;
        double lo[4], hi[4];
        evaluate(c, below[0], below[1], below[2], lo);
        evaluate(c, at[0], at[1], at[2], hi);
        for (int d = 0; d < 4; ++d) ASSERT_NEAR(lo[d], hi[d], 1e-5) << c.name << " axis " << axis << " face " << face;
      }
    }
}

TEST(SplineTool, AllZeroTableGivesTheNeutralSet) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  static KnotTable zero;
  write_spline_files(zero, dir.string(), 1);
  for (const char* name : {"inter2d_iv.d", "inter3d_iv_new.d", "inter3d_ch.d", "inter3d_h.d", "inter3dtors.d"})
    EXPECT_EQ(read_file(dir / name), read_file(fs::path(COVMD_SOURCE_DIR) / "md/Spline-neutral" / name)) << name;
}

TEST(SplineTool, TypeCodeGoesIntoAllFiveFiles) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  static KnotTable zero;
  write_spline_files(zero, dir.string(), 7);
  for (const char* name : {"inter2d_iv.d", "inter3d_iv_new.d", "inter3d_ch.d", "inter3d_h.d", "inter3dtors.d"})
    EXPECT_EQ(read_file(dir / name).substr(0, 2), "7\n") << name;
}

// The largest knots the table takes, with signs that add up in the far cells,
// still give coefficients the engine reads.
TEST(SplineTool, KnotsAtTheBoundGiveFilesTheEngineReads) {
  static KnotTable table;
  for (int t = 1; t <= 2; ++t)
    for (int I = 1; I <= knot_grid; ++I)
      for (int J = 1; J <= knot_grid; ++J)
        for (double& v : table.bicubic[t][I][J]) v = (I + J) % 2 == 0 ? max_knot_magnitude : -max_knot_magnitude;
  for (int kind = 0; kind < kinds_3d; ++kind)
    for (int L = 1; L <= knot_grid; ++L)
      for (int M = 1; M <= knot_grid; ++M)
        for (int N = 1; N <= knot_grid; ++N)
          for (double& v : table.tricubic[kind][L][M][N])
            v = (L + M + N) % 2 == 0 ? max_knot_magnitude : -max_knot_magnitude;
  const TempDir dir;
  write_spline_files(table, dir.path().string(), 1);
  EXPECT_NO_THROW(load_into_engine(dir.path()));
}

TEST(SplineTool, LinesOfAnyLengthAreRead) {
  const std::string blanks(100000, ' ');
  std::istringstream in("#" + std::string(100000, '#') + "\n" + blanks + "bicubic 1 2 3 0.5 0 0" + blanks + "\r\n");
  static KnotTable table;
  read_knot_table(in, table);
  EXPECT_EQ(table.bicubic[1][2][3], (Knot2{0.5, 0.0, 0.0, 0.0}));
}

TEST(SplineTool, RejectsMalformedTableLines) {
  const std::string bad[] = {
      "bicubic 3 1 1 0.5 0 0",          // partner type
      "bicubic 1 0 1 0.5 0 0",          // grid index
      "bicubic 1 1 11 0.5 0 0",         // grid index
      "bicubic 1 1 1 0.5 0",            // too few numbers
      "tricubic xx 1 1 1 1 0 0 0",      // kind
      "tricubic cc 1 1 1 1 0 0 0 0 0",  // neither 4 nor 8 numbers
      "tricubic cc 1 1 1 1 0 0 zero",   // not a number
      "quadratic 1 1 1",                // record name
      "bicubic 2 3 4-1e308 0 0",        // found by fuzzing: its coefficients overflowed to -inf
  };
  for (const std::string& line : bad) {
    std::istringstream in("# header\n" + line + "\n");
    static KnotTable table;
    EXPECT_THROW(read_knot_table(in, table), std::runtime_error) << line;
  }
}

}  // namespace
}  // namespace covmd::tools
