// param: the spline-file readers, the completion rules, the compatibility
// check and the parameter tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bondorder/bondorder.h"
#include "bondorder/params.h"
#include "bondorder/tests/test_support.h"
#include "core/common_n.h"
#include "core/fatal.h"

namespace covmd {
namespace {

using testing::coefficient_block;
using testing::set_up_bond_order;
using testing::SplineTexts;

// Runs param on the given files and returns the first line of its fatal
// error, or "" when it finishes.
std::string param_error(const SplineTexts& texts) {
  // On an error the global bo keeps what was stored before the throw, and a later test reads it in
  // that state.
  try {
    set_up_bond_order(0.3, texts);
  } catch (const FatalError& e) {
    // The placeholder keeps an error without lines distinct from success, which returns an empty
    // string.
    return e.lines.empty() ? std::string("(no lines)") : e.lines.front();
  }
  return "";
}

TEST(ParamSplineFiles, ValueSectionFillsGridAndSlopes) {
  SplineTexts texts;
  // A value record may span lines; t <= 0 ends the section and its other items
  // are not checked.
  texts.spline_2d =
      "7\n"
      "2 4 1 1.5\n"
      "2 2 1\n 0.25\n"
      "2 3 2 7.0\n"
      "2 1 2 3.0\n"
      "2 2 3 -2.0\n"
      "2 1 4 10.0\n"
      "2 1 2 5.0\n"  // a later record replaces an earlier one
      "1 10 10 9.5\n"
      "-1 99 0 0\n";
  // The texts must be complete before this call, since it reads all five files and derives the
  // slopes in one pass.
  set_up_bond_order(0.3, texts);

  EXPECT_EQ(bo.corr2d_grid[2][4][1], 1.5);
  EXPECT_EQ(bo.corr2d_grid[2][2][1], 0.25);
  EXPECT_EQ(bo.corr2d_grid[1][10][10], 9.5);
  EXPECT_EQ(bo.corr2d_grid[2][1][2], 5.0);
  // The record for this cell carried t = 2, so the same indices under t = 1 stay zero.
  EXPECT_EQ(bo.corr2d_grid[1][4][1], 0.0);

  // Slopes are central differences with a grid spacing of 1. d1 runs along the first index: (1.5 -
  // 0.25) / 2 = 0.625, from the cells at I = 4 and I = 2.
  EXPECT_EQ(bo.corr2d_grid_d1[2][3][1], (1.5 - 0.25) / 2);
  // The slope uses the replacing record 5.0 and gives 1. With the earlier 3.0 it would be 2, so
  // this also shows that slopes are formed after the section is complete.
  EXPECT_EQ(bo.corr2d_grid_d1[2][2][2], (7.0 - 5.0) / 2);
  // d2 runs along the second index, here from J = 3 and J = 1: (-2.0 - 0.25) / 2 = -1.125.
  EXPECT_EQ(bo.corr2d_grid_d2[2][2][2], (-2.0 - 0.25) / 2);
  EXPECT_EQ(bo.corr2d_grid_d2[2][1][3], (10.0 - 5.0) / 2);
  // The cell itself holds 0.25, but both its neighbours along the first index are zero, and a
  // central difference ignores the centre.
  EXPECT_EQ(bo.corr2d_grid_d1[2][2][1], 0.0);
  EXPECT_EQ(bo.corr2d_grid_d2[1][2][2], 0.0);
}

TEST(ParamSplineFiles, CoefficientSectionsStoreCellsInOrder) {
  SplineTexts texts;
  // The line of zeros closes the value section, which must come before any coefficient block in
  // this file. A block built with base 100 holds 100 + l as its coefficient l.
  texts.spline_2d = "7\n0 0 0 0\n" + coefficient_block("2 3 4", 16, 100.0) + coefficient_block("1 10 1", 16, 200.0);
  texts.spline_3d_cc = "7\n" + coefficient_block("1 2 3", 64, 1000.0);
  // The third index is 9 here because cells with index 10 are overwritten by the completion rules.
  // The hydrogen-hydrogen and torsion cells below likewise use the last index that is kept, 5 and
  // 3.
  texts.spline_3d_ch = "7\n" + coefficient_block("10 10 9", 64, 2000.0);
  texts.spline_3d_hh = "7\n" + coefficient_block("4 1 5", 64, 3000.0);
  texts.spline_tors = "7\n" + coefficient_block("3 3 3", 64, 4000.0);
  set_up_bond_order(0.3, texts);

  for (int l = 1; l <= 16; ++l) {
    EXPECT_EQ(bo.corr2d_coeff[2][3][4][l], 100.0 + l) << l;
    EXPECT_EQ(bo.corr2d_coeff[1][10][1][l], 200.0 + l) << l;
    // The same cell under the other t must stay empty, which catches a reader that drops or fixes
    // the first index.
    EXPECT_EQ(bo.corr2d_coeff[1][3][4][l], 0.0) << l;
  }
  for (int l = 1; l <= 64; ++l) {
    // The first index of corr3d_coeff tells the file: 1 for carbon-carbon, 2 for carbon-hydrogen,
    // 3 for hydrogen-hydrogen. Torsion cells have an array of their own.
    EXPECT_EQ(bo.corr3d_coeff[1][1][2][3][l], 1000.0 + l) << l;
    EXPECT_EQ(bo.corr3d_coeff[2][10][10][9][l], 2000.0 + l) << l;
    EXPECT_EQ(bo.corr3d_coeff[3][4][1][5][l], 3000.0 + l) << l;
    EXPECT_EQ(bo.tors_coeff[3][3][3][l], 4000.0 + l) << l;
    // This is the stored cell 1 2 3 with its first two indices exchanged. It stays zero, so the
    // reader neither swaps nor mirrors cells.
    EXPECT_EQ(bo.corr3d_coeff[1][2][1][3][l], 0.0) << l;
  }
}

TEST(ParamSplineFiles, CompletionCopiesOverwriteFileCells) {
  SplineTexts texts;
  // The file gives cell N = 10 its own values from base 90, yet the completion replaces them with
  // those of N = 9.
  texts.spline_3d_cc = "7\n" + coefficient_block("2 5 9", 64, 10.0) + coefficient_block("2 5 10", 64, 90.0);
  // Here the N = 10 block comes first in the file. The result is the same, so the copies depend on
  // the completed array and not on the order of the blocks.
  texts.spline_3d_ch = "7\n" + coefficient_block("1 1 10", 64, 90.0) + coefficient_block("1 1 9", 64, 20.0);
  // For hydrogen-hydrogen the cells above N = 5 repeat N = 5. The block for N = 4 checks that
  // cells below the source are left alone.
  texts.spline_3d_hh =
      "7\n" + coefficient_block("3 7 5", 64, 30.0) + coefficient_block("3 7 6", 64, 90.0) +
      coefficient_block("3 7 10", 64, 90.0) + coefficient_block("3 7 4", 64, 50.0);
  // For torsion the source is N = 3, so the copies start at N = 4 and N = 2 keeps its file values.
  texts.spline_tors = "7\n" + coefficient_block("6 2 3", 64, 40.0) + coefficient_block("6 2 4", 64, 90.0) +
                      coefficient_block("6 2 2", 64, 60.0);
  set_up_bond_order(0.3, texts);

  for (int l = 1; l <= 64; ++l) {
    EXPECT_EQ(bo.corr3d_coeff[1][2][5][10][l], 10.0 + l) << l;
    EXPECT_EQ(bo.corr3d_coeff[2][1][1][10][l], 20.0 + l) << l;
    for (int N = 6; N <= 10; ++N) EXPECT_EQ(bo.corr3d_coeff[3][3][7][N][l], 30.0 + l) << N << " " << l;
    EXPECT_EQ(bo.corr3d_coeff[3][3][7][4][l], 50.0 + l) << l;
    for (int N = 4; N <= 10; ++N) EXPECT_EQ(bo.tors_coeff[6][2][N][l], 40.0 + l) << N << " " << l;
    EXPECT_EQ(bo.tors_coeff[6][2][2][l], 60.0 + l) << l;
  }
  // An empty file leaves the copies zero as well.
  EXPECT_EQ(bo.corr3d_coeff[1][1][1][10][1], 0.0);
}

TEST(ParamSplineFiles, PowerTablesOrderTheTerms) {
  set_up_bond_order(0.3);
  for (int e1 = 0; e1 <= 3; ++e1)
    for (int e2 = 0; e2 <= 3; ++e2) {
      // The last exponent varies fastest and numbering starts at 1: e1 = 2 and e2 = 3 give l = 1 +
      // 8 + 3 = 12.
      const int l = 1 + 4 * e1 + e2;
      EXPECT_EQ(bo.bicubic_pow1[l], e1);
      EXPECT_EQ(bo.bicubic_pow2[l], e2);
      for (int e3 = 0; e3 <= 3; ++e3) {
        // With three exponents the weights are 16, 4 and 1: exponents 1, 2 and 3 give m = 1 + 16 +
        // 8 + 3 = 28.
        const int m = 1 + 16 * e1 + 4 * e2 + e3;
        EXPECT_EQ(bo.tricubic_pow1[m], e1);
        EXPECT_EQ(bo.tricubic_pow2[m], e2);
        EXPECT_EQ(bo.tricubic_pow3[m], e3);
      }
    }
}

// The five codes follow the order named at the field, which places hydrogen-hydrogen before
// carbon-hydrogen.
struct TypeCodeCase {
  const char* name;
  int codes[5];  // inter2d_iv.d, inter3d_iv_new.d, inter3d_h.d, inter3d_ch.d, inter3dtors.d
  bool accepted;
};

TEST(ParamSplineFiles, TypeCodesOfTwoDimensionalChAndTorsionFilesMustAgree) {
  const TypeCodeCase cases[] = {
      {"only the first, fourth and fifth are compared", {7, 5, 9, 7, 7}, true},
      {"carbon-hydrogen file differs", {7, 7, 7, 8, 7}, false},
      {"two-dimensional file differs", {8, 7, 7, 7, 7}, false},
      {"torsion file differs", {7, 7, 7, 7, 8}, false},
  };
  for (const auto& c : cases) {
    SplineTexts texts;
    // Only this file has a value section, so it needs the closing record of zeros. The other four
    // may end right after their type code, because the end of a file at a block header is a normal
    // end.
    texts.spline_2d = std::to_string(c.codes[0]) + "\n0 0 0 0\n";
    texts.spline_3d_cc = std::to_string(c.codes[1]) + "\n";
    texts.spline_3d_hh = std::to_string(c.codes[2]) + "\n";
    texts.spline_3d_ch = std::to_string(c.codes[3]) + "\n";
    texts.spline_tors = std::to_string(c.codes[4]) + "\n";
    // The message is compared as a whole, including its leading space, so any change to the
    // wording in param has to be made here too.
    EXPECT_EQ(param_error(texts), c.accepted ? "" : " INCOMPATABLE POTENTIAL TYPES") << c.name;
  }
}

TEST(ParamSplineFiles, CompatibilityIsCheckedAfterTheTorsionFileIsRead) {
  SplineTexts texts;
  texts.spline_3d_ch = "8\n";
  // A block with base 0 stores l itself as coefficient l, so the last one is 64.
  texts.spline_tors = "7\n" + coefficient_block("1 1 1", 64, 0.0);
  EXPECT_EQ(param_error(texts), " INCOMPATABLE POTENTIAL TYPES");
  // The last torsion coefficient is already in place although param stopped, which shows that the
  // check follows the reading of that file.
  EXPECT_EQ(bo.tors_coeff[1][1][1][64], 64.0);
}

struct BadFileCase {
  const char* name;
  // The number indexes the slot array in the loop below, so the two orders must stay the same.
  int file;  // 0 inter2d_iv.d, 1 inter3d_iv_new.d, 2 inter3d_h.d, 3 inter3d_ch.d, 4 inter3dtors.d
  std::string text;
  std::string message;  // the whole line, or its start where the wording of the reader follows
};

TEST(ParamSplineFiles, BadRecordsStopNamingFileRecordAndValue) {
  const std::string cells64 = coefficient_block("1 1 1", 64, 0.0);
  const BadFileCase cases[] = {
      {"value record t above 2", 0, "7\n2 1 1 1.0\n3 1 1 1.0\n0 0 0 0\n",
       "inter2d_iv.d, record 3 (line 3): t = 3 is outside 1..2"},
      {"value record I above 10", 0, "7\n1 11 1 1.0\n0 0 0 0\n",
       "inter2d_iv.d, record 2 (line 2): I = 11 is outside 1..10"},
      {"value record J zero", 0, "7\n1 1 0 1.0\n0 0 0 0\n", "inter2d_iv.d, record 2 (line 2): J = 0 is outside 1..10"},
      {"coefficient header t zero", 0, "7\n0 0 0 0\n" + coefficient_block("0 1 1", 16, 0.0),
       "inter2d_iv.d, record 3 (line 3): t = 0 is outside 1..2"},
      {"coefficient header J above 10", 0, "7\n0 0 0 0\n" + coefficient_block("2 1 11", 16, 0.0),
       "inter2d_iv.d, record 3 (line 3): J = 11 is outside 1..10"},
      {"3-D header N above 10", 1, "7\n" + cells64 + coefficient_block("1 1 11", 64, 0.0),
       "inter3d_iv_new.d, record 4 (line 11): N = 11 is outside 1..10"},
      {"3-D header L zero", 2, "7\n" + coefficient_block("0 1 1", 64, 0.0),
       "inter3d_h.d, record 2 (line 2): L = 0 is outside 1..10"},
      {"torsion header M negative", 4, "7\n" + coefficient_block("1 -2 1", 64, 0.0),
       "inter3dtors.d, record 2 (line 2): M = -2 is outside 1..10"},
      {"real where an index belongs", 3, "7\n1 2.0 1\n", "inter3d_ch.d, record 2 (line 2): '2.0' is not an integer"},
      {"malformed coefficient", 4, "7\n1 1 1\n1 2 x\n",
       "inter3dtors.d, record 3 (line 3): 'x' is not a number"},
      {"malformed value", 0, "7\n1 1 1 1.0e+\n0 0 0 0\n", "inter2d_iv.d, record 2 (line 2): '1.0e+' is not a number"},
      {"type code missing", 1, "", "inter3d_iv_new.d: the file ends inside the spline type code"},
      {"value section without its end", 0, "7\n1 1 1 1.0\n", "inter2d_iv.d: the file ends inside the value section"},
      {"block header cut short", 3, "7\n" + cells64 + "2 2\n", "inter3d_ch.d: the file ends inside a block header"},
      {"coefficients cut short", 2, "7\n1 1 1\n1 2 3 4 5\n",
       "inter3d_h.d: the file ends inside the coefficients of a cell"},
      {"two-dimensional coefficients cut short", 0, "7\n0 0 0 0\n1 1 1\n1 2 3\n",
       "inter2d_iv.d: the file ends inside the coefficients of a cell"},
  };
  for (const auto& c : cases) {
    // Each case starts from the default texts and replaces one file, so the error can only come
    // from the text under test.
    SplineTexts texts;
    std::string* slot[5] = {&texts.spline_2d, &texts.spline_3d_cc, &texts.spline_3d_hh, &texts.spline_3d_ch,
                            &texts.spline_tors};
    *slot[c.file] = c.text;
    const std::string error = param_error(texts);
    // Only the start is compared, to the length of the expected message. A shorter error, or an
    // empty one when param finishes, still fails because substr then returns fewer characters.
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.name << ": " << error;
  }
}

TEST(ParamSplineFiles, EndOfFileAtABlockHeaderEndsTheFileNormally) {
  SplineTexts texts;
  // Blank lines after the last block must not count as the start of another header.
  texts.spline_2d = "7\n0 0 0 0\n" + coefficient_block("1 1 1", 16, 0.0) + "\n\n";
  texts.spline_3d_cc = "7\n" + coefficient_block("1 1 1", 64, 0.0);
  EXPECT_EQ(param_error(texts), "");
  // The last coefficient of each block is checked, so the block before the end of the file was
  // read in full.
  EXPECT_EQ(bo.corr2d_coeff[1][1][1][16], 16.0);
  EXPECT_EQ(bo.corr3d_coeff[1][1][1][1][64], 64.0);
}

struct PairCase {
  const char* name;
  // Points to rows of five entries, so a table is indexed directly by the types 1 to 4 and index 0
  // is unused.
  const double (*table)[5];
  int a, b;
  double value;
};

TEST(ParamValues, PairParametersAreStoredForBothOrders) {
  set_up_bond_order(0.3);
  // The expected value is formed with the same operations as the stored one, because the
  // comparison below is exact.
  const double si_ge_b1 = std::sqrt(471.18 * 419.23);
  // Pairs without interaction show the special values: with both radii zero the cut factor is 1
  // instead of a division by zero. List radii are squares of R2 plus the margin 0.3, so
  // carbon-carbon has 2.3 * 2.3 = 5.29 while carbon-silicon keeps 0.3 * 0.3 = 0.09. The squared R2
  // carries no margin.
  const PairCase cases[] = {
      {"C-C B1", bo.attr_b1, 1, 1, 12388.79197798375},
      {"C-C beta1", bo.attr_beta1, 1, 1, 4.720452312717397},
      {"C-C B2", bo.attr_b2, 1, 1, 17.56740646508968},
      {"C-C beta2", bo.attr_beta2, 1, 1, 1.433213249951261},
      {"C-C B3", bo.attr_b3, 1, 1, 30.71493208065162},
      {"C-C beta3", bo.attr_beta3, 1, 1, 1.382691250599169},
      {"C-C A", bo.rep_a, 1, 1, 10953.54416216992},
      {"C-C alpha", bo.rep_alpha, 1, 1, 4.746539060659529},
      {"C-C Q", bo.rep_q, 1, 1, 0.3134602960832605},
      {"C-C R1", bo.cut_inner, 1, 1, 1.7},
      {"C-C R2", bo.cut_outer, 1, 1, 2.0},
      {"C-H B1", bo.attr_b1, 1, 2, 32.355186462402344},
      {"C-H beta1", bo.attr_beta1, 1, 2, 1.4344580173492432},
      {"C-H B2", bo.attr_b2, 1, 2, 0.0},
      {"C-H beta2", bo.attr_beta2, 1, 2, 1.0},
      {"C-H B3", bo.attr_b3, 1, 2, 0.0},
      {"C-H beta3", bo.attr_beta3, 1, 2, 1.0},
      {"C-H A", bo.rep_a, 1, 2, 149.9409942626953},
      {"C-H alpha", bo.rep_alpha, 1, 2, 4.102550029754639},
      {"C-H Q", bo.rep_q, 1, 2, 0.340775728225708},
      {"C-H R1", bo.cut_inner, 1, 2, 1.3},
      {"C-H R2", bo.cut_outer, 1, 2, 1.8},
      {"H-H B1", bo.attr_b1, 2, 2, 29.6325931},
      {"H-H beta1", bo.attr_beta1, 2, 2, 1.715892169856421},
      {"H-H beta2", bo.attr_beta2, 2, 2, 1.0},
      {"H-H beta3", bo.attr_beta3, 2, 2, 1.0},
      {"H-H A", bo.rep_a, 2, 2, 32.81735574722296},
      {"H-H alpha", bo.rep_alpha, 2, 2, 3.536298648376465},
      {"H-H Q", bo.rep_q, 2, 2, 0.3704714870452888},
      {"H-H R1", bo.cut_inner, 2, 2, 1.1},
      {"H-H R2", bo.cut_outer, 2, 2, 1.7},
      {"Si-Si B1", bo.attr_b1, 3, 3, 471.18},
      {"Si-Si beta1", bo.attr_beta1, 3, 3, 1.7322},
      {"Si-Si A", bo.rep_a, 3, 3, 1830.8},
      {"Si-Si alpha", bo.rep_alpha, 3, 3, 2.4799},
      {"Si-Si Q", bo.rep_q, 3, 3, 0.0},
      {"Si-Si R1", bo.cut_inner, 3, 3, 2.7},
      {"Si-Si R2", bo.cut_outer, 3, 3, 3.0},
      {"Ge-Ge B1", bo.attr_b1, 4, 4, 419.23},
      {"Ge-Ge beta1", bo.attr_beta1, 4, 4, 1.7047},
      {"Ge-Ge A", bo.rep_a, 4, 4, 1769.0},
      {"Ge-Ge alpha", bo.rep_alpha, 4, 4, 2.4451},
      {"Ge-Ge R2", bo.cut_outer, 4, 4, 3.0},
      {"Si-Ge B1", bo.attr_b1, 3, 4, si_ge_b1},
      {"Si-Ge beta1", bo.attr_beta1, 3, 4, (1.7322 + 1.7047) / 2},
      {"Si-Ge A", bo.rep_a, 3, 4, std::sqrt(1830.8 * 1769.0)},
      {"Si-Ge alpha", bo.rep_alpha, 3, 4, (2.4799 + 2.4451) / 2},
      {"Si-Ge R1", bo.cut_inner, 3, 4, std::sqrt(2.7 * 2.7)},
      {"Si-Ge R2", bo.cut_outer, 3, 4, std::sqrt(3.0 * 3.0)},
      {"C-Si A", bo.rep_a, 1, 3, 0.0},
      {"H-Ge R2", bo.cut_outer, 2, 4, 0.0},
      {"C-C cut factor", bo.cut_factor, 1, 1, sim.pi / (2.0 - 1.7)},
      {"C-H cut factor", bo.cut_factor, 1, 2, sim.pi / (1.8 - 1.3)},
      {"H-H cut factor", bo.cut_factor, 2, 2, sim.pi / (1.7 - 1.1)},
      {"Si-Ge cut factor", bo.cut_factor, 3, 4, sim.pi / (3.0 - 2.7)},
      {"C-Ge cut factor", bo.cut_factor, 1, 4, 1.0},
      {"C-C R2 squared", bo.cut_outer_sq, 1, 1, 4.0},
      {"Si-Ge R2 squared", bo.cut_outer_sq, 3, 4, 9.0},
      {"H-Si R2 squared", bo.cut_outer_sq, 2, 3, 0.0},
      {"C-C list radius", bo.list_radius_sq, 1, 1, 2.3 * 2.3},
      {"C-H list radius", bo.list_radius_sq, 1, 2, 2.1 * 2.1},
      {"C-Si list radius", bo.list_radius_sq, 1, 3, 0.3 * 0.3},
      {"Ge-Ge list radius", bo.list_radius_sq, 4, 4, 3.3 * 3.3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.table[c.a][c.b], c.value) << c.name;
    // For a pair of equal types this reads the same entry again; for mixed pairs it checks the
    // mirrored one.
    EXPECT_EQ(c.table[c.b][c.a], c.value) << c.name << " (mirror)";
  }
  // Plain numbers check the mixing rule independently of the square roots used for the expected
  // values above.
  EXPECT_NEAR(bo.rep_a[3][4], 1799.6347, 1e-4);
  EXPECT_NEAR(bo.attr_b1[4][3], 444.4466, 1e-4);
}

TEST(ParamValues, PerTypeTripleAndSwitchValues) {
  set_up_bond_order(0.3);
  EXPECT_EQ(bo.ters_n[3], 0.78734);
  EXPECT_EQ(bo.ters_n[4], 0.75627);
  // The stored value is 1 / (2n), with the doubling written as a sum: 1 / 1.57468 is about 0.635.
  EXPECT_EQ(bo.ters_inv_2n[3], 1.0 / (0.78734 + 0.78734));
  EXPECT_EQ(bo.ters_inv_2n[4], 1.0 / (0.75627 + 0.75627));
  EXPECT_EQ(bo.ters_beta[3], 1.0999e-06);
  EXPECT_EQ(bo.ters_beta[4], 9.0166e-07);
  // The squares are stored, not the parameters themselves, so code that uses these entries must
  // not square them again.
  EXPECT_EQ(bo.ters_c_sq[3], 100390.0 * 100390.0);
  EXPECT_EQ(bo.ters_c_sq[4], 106430.0 * 106430.0);
  EXPECT_EQ(bo.ters_d_sq[3], 16.218 * 16.218);
  EXPECT_EQ(bo.ters_d_sq[4], 15.652 * 15.652);
  EXPECT_EQ(bo.ters_h[3], 0.59826);
  EXPECT_EQ(bo.ters_h[4], 0.43884);
  // Carbon and hydrogen have no values in these per-type arrays, and their entries stay zero.
  EXPECT_EQ(bo.ters_n[1], 0.0);
  EXPECT_EQ(bo.ters_h[2], 0.0);

  // bond_exp_alpha is 4 exactly where the centre is hydrogen.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int k = 1; k <= 2; ++k) EXPECT_EQ(bo.bond_exp_alpha[i][j][k], i == 2 ? 4.0 : 0.0) << i << j << k;
  EXPECT_NEAR(bo.bond_exp_factor[2][2][1], 4.0295, 1e-4);
  // Exchanging the two neighbour types flips the sign of the exponent, so this is the reciprocal
  // of the value above: 1 / 4.0295 = 0.24817.
  EXPECT_NEAR(bo.bond_exp_factor[2][1][2], 0.24817, 1e-5);
  // The exponent is 4 * (1.09 - 0.7415886997), about 1.3936.
  EXPECT_EQ(bo.bond_exp_factor[2][2][1], std::exp(4.0 * (1.09 - 0.7415886997)));
  // With a carbon centre the alpha is 0, so the factor is exp(0) = 1 whatever the neighbours are.
  EXPECT_EQ(bo.bond_exp_factor[1][2][1], 1.0);
  // Here alpha is 4, but equal neighbours make the difference of lengths zero, so the factor is
  // again 1.
  EXPECT_EQ(bo.bond_exp_factor[2][2][2], 1.0);
  // Triples that include silicon or germanium are not filled in. Their factor is 0, not the
  // neutral 1, so it must not be used as a multiplier for them.
  EXPECT_EQ(bo.bond_exp_factor[1][1][3], 0.0);
  EXPECT_EQ(bo.bond_exp_alpha[2][3][2], 0.0);

  // The factor maps the switching range onto half a cosine wave: a width of 0.5 gives 2 pi.
  EXPECT_EQ(bo.coord_switch_factor, sim.pi / (3.7 - 3.2));
  EXPECT_EQ(bo.tors_cut_factor, sim.pi / 0.3);
  EXPECT_EQ(bo.torsion_type_sum, 2);
  EXPECT_EQ(sim.kelvin_per_ev, 11605.0);
}

// Constant data present before param; checked without reset_params, so under
// ctest (one process per test) this sees the program-start state.
TEST(ParamValues, ConstantDataHoldFromProgramStart) {
  // Kept as a lambda because the same values must hold twice, before any set-up in this test and
  // again after a deliberate change.
  auto check = [] {
    EXPECT_EQ(bo.coord_switch_low, 3.2);
    EXPECT_EQ(bo.coord_switch_high, 3.7);
    EXPECT_EQ(bo.torsion_switch_low, 0.1);
    EXPECT_EQ(bo.torsion_switch_high, 0.1);
    EXPECT_EQ(bo.gspline_c[1][1], 0.2817215919494629);
    EXPECT_EQ(bo.gspline_c[2][6], 0.3863295912742615);
    EXPECT_EQ(bo.gspline_c[3][5], 68.62036895751953);
    EXPECT_EQ(bo.gspline_c[4][2], 1.4072527885437012);
    EXPECT_EQ(bo.gspline_c[5][6], -0.03750409185886383);
    EXPECT_EQ(bo.gspline_h[1][4], 4582.33740234375);
    EXPECT_EQ(bo.gspline_h[2][1], 16.95632553100586);
    EXPECT_EQ(bo.gspline_h[3][6], 0.8376509547233582);
    // Entry 0 is filler, so that slots count from 1. For carbon, slots 1 to 16 give 4, 17 and 18
    // give 3, 19 and 20 give 2, and the last five give 1.
    const int interval_c[26] = {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1};
    // Hydrogen has only three intervals and its boundaries differ: slots 1 to 18 give 3, 19 to 22
    // give 2, and 23 to 25 give 1.
    const int interval_h[26] = {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1};
    for (int slot = 1; slot <= 25; ++slot) {
      EXPECT_EQ(bo.g_interval_c[slot], interval_c[slot]) << slot;
      EXPECT_EQ(bo.g_interval_h[slot], interval_h[slot]) << slot;
    }
  };
  check();
  // reset_params restores them after a change, and param keeps them.
  bo.gspline_c[3][5] = 0.0;
  // Two unrelated members are changed, an array entry and a scalar, so a partial restore would be
  // noticed.
  bo.torsion_switch_high = 0.2;
  // A margin other than the usual 0.3 shows that the constants do not depend on it.
  set_up_bond_order(0.5);
  check();
  // The new margin did take effect: (2.0 + 0.5) squared is 6.25.
  EXPECT_EQ(bo.list_radius_sq[1][1], 2.5 * 2.5);
}

}  // namespace
}  // namespace covmd
