// mtable: grid, edge points and the tabulated functions against the
// closed forms of the pair terms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bondorder/pair_tables.h"
#include "bondorder/params.h"
#include "bondorder/tests/test_support.h"
#include "core/common_n.h"

namespace covmd {
namespace {

using testing::set_up_bond_order;

// The pair terms written from their definitions, with their own parameters.
struct Pair {
  // The constants below fill this aggregate by position, so a reordered or inserted field would
  // shift their values into the wrong parameters without a compile error.
  double b1, beta1, b2, beta2, b3, beta3, a, alpha, q, r1, r2;

  // Falls from 1 at r1 to 0 at r2 along half a cosine wave. For carbon-carbon at r = 1.85 the
  // argument is pi / 2, the cosine vanishes and the result is 0.5.
  double fc(double r) const {
    if (r <= r1) return 1.0;
    if (r >= r2) return 0.0;
    return 0.5 * (1.0 + std::cos(M_PI * (r - r1) / (r2 - r1)));
  }
  // The factor 0.5 belongs to the tabulated function too, so the b values here are the full
  // amplitudes stored by param.
  double attr(double r) const {
    return fc(r) * 0.5 * (b1 * std::exp(-beta1 * r) + b2 * std::exp(-beta2 * r) + b3 * std::exp(-beta3 * r));
  }
  // Divides by r, so r must be above zero. With q = 0 the bracket becomes 1 and a plain
  // exponential remains.
  double rep(double r) const { return fc(r) * (1.0 + q / r) * a * std::exp(-alpha * r); }
};

// Central difference, one-sided next to the kinks of fc at R1 and R2.
template <class F>
double slope(F f, double r, const Pair& p) {
  const double h = 1e-6;
  // Within h of a kink the two sample points would straddle it and mix both branches, so the
  // result is NAN there and the caller has to test for it.
  if (std::fabs(r - p.r1) < h || std::fabs(r - p.r2) < h) return NAN;
  return (f(r + h) - f(r - h)) / (2 * h);
}

const Pair carbon_carbon{12388.79197798375, 4.720452312717397, 17.56740646508968, 1.433213249951261,
                         30.71493208065162, 1.382691250599169, 10953.54416216992, 4.746539060659529,
                         0.3134602960832605, 1.7, 2.0};
// The second and third exponentials have amplitude 0, so their exponent of 1 has no effect on the
// sum.
const Pair carbon_hydrogen{32.355186462402344, 1.4344580173492432, 0, 1, 0, 1, 149.9409942626953,
                           4.102550029754639, 0.340775728225708, 1.3, 1.8};
const Pair hydrogen_hydrogen{29.6325931, 1.715892169856421, 0, 1, 0, 1, 32.81735574722296, 3.536298648376465,
                             0.3704714870452888, 1.1, 1.7};
// Silicon and germanium pairs have no screening: Q = 0.
const Pair silicon_silicon{471.18, 1.7322, 0, 0, 0, 0, 1830.8, 2.4799, 0, 2.7, 3.0};
const Pair germanium_germanium{419.23, 1.7047, 0, 0, 0, 0, 1769.0, 2.4451, 0, 2.7, 3.0};
// Mixed pairs take the geometric mean of the amplitudes and the arithmetic mean of the exponents:
// alpha is (2.4799 + 2.4451) / 2 = 2.4625.
const Pair silicon_germanium{std::sqrt(471.18 * 419.23), (1.7322 + 1.7047) / 2, 0, 0, 0, 0,
                             std::sqrt(1830.8 * 1769.0), (2.4799 + 2.4451) / 2, 0, 2.7, 3.0};

// dfc is the plain derivative, while dattr is the derivative divided by r and drep is the negative
// derivative divided by r.
struct Lookup {
  double fc, dfc, attr, dattr, rep, drep;
};

// The six tables of a pair share one step, so a single table point serves all the interpolations.
Lookup look_up(int a, int b, double r) {
  const PairTables& t = pair_tables;
  const TablePoint p = table_point(r, t.table_step[a][b]);
  return {table_value(t.tab_fc[a][b], p),   table_value(t.tab_dfc[a][b], p), table_value(t.tab_attr[a][b], p),
          table_value(t.tab_dattr[a][b], p), table_value(t.tab_rep[a][b], p), table_value(t.tab_drep[a][b], p)};
}

class MtableTest : public ::testing::Test {
 protected:
  // Runs before each test, so every case starts from newly set up parameters and tables.
  void SetUp() override { set_up_bond_order(0.3); }
};

TEST_F(MtableTest, CarbonCarbonEdgeCases) {
  const PairTables& t = pair_tables;
  // Point n lies at (n - 1) steps from zero, which puts R2 = 2.0 at n = 9999.
  EXPECT_EQ(t.table_step[1][1], 2.0 / 9998.0);

  const Lookup inner = look_up(1, 1, 1.7);
  EXPECT_NEAR(inner.fc, 1.0, 1e-6);
  // R1 lies 8498.3 steps from zero. The next grid point is 0.00014 A past the kink, where the
  // derivative is about -0.0077, so interpolation gives about -0.0023 instead of 0.
  EXPECT_NEAR(inner.dfc, 0.0, 1e-2);  // the kink at R1 lies inside one grid cell

  const Lookup middle = look_up(1, 1, 1.85);
  EXPECT_NEAR(middle.fc, 0.5, 1e-6);
  // Halfway between R1 and R2 the sine is 1, so the derivative reaches its extreme value, -(pi /
  // 0.3) / 2.
  EXPECT_NEAR(middle.dfc, -M_PI / 0.3 / 2, 1e-5);
  EXPECT_NEAR(middle.dfc, -5.236, 1e-3);

  const Lookup outer = look_up(1, 1, 2.0);
  EXPECT_NEAR(outer.fc, 0.0, 1e-7);
  EXPECT_NEAR(outer.dfc, 0.0, 1e-3);
  EXPECT_NEAR(outer.attr, 0.0, 1e-7);
  EXPECT_NEAR(outer.rep, 0.0, 1e-7);
  // Point 9999 is reached by adding steps, so it meets R2 only up to rounding; hence a tolerance
  // instead of equality.
  for (int n : {9999, 10000})
    for (const auto* table : {&t.tab_fc, &t.tab_dfc, &t.tab_attr, &t.tab_dattr, &t.tab_rep, &t.tab_drep})
      EXPECT_NEAR((*table)[1][1][n], 0.0, 1e-9) << n;
}

TEST_F(MtableTest, FirstPointCopiesTheSecondExceptTheCutOff) {
  const PairTables& t = pair_tables;
  // Pairs without interaction are included: their tables are zero throughout, so the copies agree
  // there as well.
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= 4; ++b) {
      EXPECT_EQ(t.tab_fc[a][b][1], 0.0);
      EXPECT_EQ(t.tab_dfc[a][b][1], 0.0);
      EXPECT_EQ(t.tab_attr[a][b][1], t.tab_attr[a][b][2]);
      EXPECT_EQ(t.tab_dattr[a][b][1], t.tab_dattr[a][b][2]);
      EXPECT_EQ(t.tab_rep[a][b][1], t.tab_rep[a][b][2]);
      EXPECT_EQ(t.tab_drep[a][b][1], t.tab_drep[a][b][2]);
    }
  // Point 2 is one step from zero, far inside R1. Together with the 0 at point 1 this makes a
  // quarter step interpolate to 0.25.
  EXPECT_EQ(t.tab_fc[1][1][2], 1.0);
  // Below the first step the cut-off rises from 0 to 1.
  EXPECT_NEAR(look_up(1, 1, 0.25 * t.table_step[1][1]).fc, 0.25, 1e-12);
}

TEST_F(MtableTest, DistanceAdvancesByRepeatedAddition) {
  // At point n the tables hold the functions at the sum of n - 1 steps, which
  // differs in its last bits from (n - 1) * step.
  const double step = pair_tables.table_step[1][1];
  double r = 0.0;
  int differing = 0;
  // The last point lies near r = 1.80, past R1 = 1.7, so both branches of the cut-off are
  // compared.
  for (int n = 2; n <= 9000; ++n) {
    r += step;
    if (r != (n - 1) * step) ++differing;
    // The comparison below is exact, so these expressions must keep their grouping. An
    // algebraically equal form could differ in the last bits and fail.
    const double x = (r - 1.7) * (sim.pi / (2.0 - 1.7));
    const double fc = r <= 1.7 ? 1.0 : (1.0 + std::cos(x)) / 2.0;
    const double e = 10953.54416216992 * std::exp(-4.746539060659529 * r);
    ASSERT_EQ(pair_tables.tab_rep[1][1][n], fc * (e * (1.0 + 0.3134602960832605 / r))) << n;
  }
  // If no sum differed from its product, the exact comparison could not tell repeated addition
  // from multiplication.
  EXPECT_GT(differing, 0);
}

TEST_F(MtableTest, TablesMatchThePairFunctions) {
  struct PairRow {
    const char* name;
    int a, b;
    const Pair* p;
  };
  const PairRow rows[] = {
      {"C-C", 1, 1, &carbon_carbon},       {"C-H", 1, 2, &carbon_hydrogen},       {"H-C", 2, 1, &carbon_hydrogen},
      {"H-H", 2, 2, &hydrogen_hydrogen},   {"Si-Si", 3, 3, &silicon_silicon},     {"Ge-Ge", 4, 4, &germanium_germanium},
      {"Si-Ge", 3, 4, &silicon_germanium}, {"Ge-Si", 4, 3, &silicon_germanium},
  };
  // The fixed seed repeats the same distances on each run with a given standard library.
  std::mt19937 generator(12345);
  for (const auto& row : rows) {
    const Pair& p = *row.p;
    EXPECT_DOUBLE_EQ(pair_tables.table_step[row.a][row.b], p.r2 / 9998.0) << row.name;
    // Both pair terms fall with distance, so their values at the lower bound 0.4 limit all samples
    // and serve as error scales below.
    std::uniform_real_distribution<double> distance(0.4, p.r2);
    for (int sample = 0; sample < 200; ++sample) {
      const double r = distance(generator);
      const Lookup got = look_up(row.a, row.b, r);
      const double fc = p.fc(r);
      const double dfc = slope([&](double x) { return p.fc(x); }, r, p);
      const double dattr = slope([&](double x) { return p.attr(x); }, r, p) / r;
      // The sign turns the falling repulsion into a positive table value.
      const double drep = -slope([&](double x) { return p.rep(x); }, r, p) / r;
      // Linear interpolation on a step of 3e-4 A: errors stay below 1e-6 of
      // each function's scale.
      const double rep_scale = p.rep(0.4) + 1.0;
      const double attr_scale = p.attr(0.4) + 1.0;
      EXPECT_NEAR(got.fc, fc, 1e-6) << row.name << " r=" << r;
      EXPECT_NEAR(got.attr, p.attr(r), 1e-6 * attr_scale) << row.name << " r=" << r;
      EXPECT_NEAR(got.rep, p.rep(r), 1e-6 * rep_scale) << row.name << " r=" << r;
      // slope decides on NAN from r alone, so the other two derivatives are NAN as well. The
      // function values have already been compared by then.
      if (std::isnan(dfc)) continue;
      // Next to R1 and R2 the derivative jumps within one grid cell.
      if (std::fabs(r - p.r1) < 1e-3 || std::fabs(r - p.r2) < 1e-3) continue;
      EXPECT_NEAR(got.dfc, dfc, 1e-4) << row.name << " r=" << r;
      EXPECT_NEAR(got.dattr, dattr, 1e-5 * attr_scale * 10) << row.name << " r=" << r;
      EXPECT_NEAR(got.drep, drep, 1e-5 * rep_scale * 10) << row.name << " r=" << r;
    }
  }
}

TEST_F(MtableTest, SiliconPairsHaveNoScreeningFactor) {
  // At r = 1 A a factor (1 + Q/r) of any Q > 0 would show directly.
  const Lookup got = look_up(3, 3, 1.0);
  // At 1 A the cut-off is 1, so the expected repulsion is the bare exponential, about 153.3.
  const double rep = 1830.8 * std::exp(-2.4799);
  const double attr = 471.18 * std::exp(-1.7322) / 2;
  EXPECT_NEAR(got.rep, rep, 1e-6 * rep);
  EXPECT_NEAR(got.attr, attr, 1e-6 * attr);
}

TEST_F(MtableTest, CarbonHydrogenWithSiliconGermaniumAreZero) {
  const PairTables& t = pair_tables;
  for (int a : {1, 2})
    for (int b : {3, 4}) {
      EXPECT_EQ(t.table_step[a][b], 0.0);
      EXPECT_EQ(t.table_step[b][a], 0.0);
      for (int n = 1; n <= table_points; ++n) {
        // Absolute values keep entries of opposite sign from cancelling, so the sum is zero only
        // if each term is.
        const double sum = std::fabs(t.tab_fc[a][b][n]) + std::fabs(t.tab_dfc[a][b][n]) +
                           std::fabs(t.tab_attr[a][b][n]) + std::fabs(t.tab_dattr[a][b][n]) +
                           std::fabs(t.tab_rep[a][b][n]) + std::fabs(t.tab_drep[b][a][n]) +
                           std::fabs(t.tab_rep[b][a][n]);
        ASSERT_EQ(sum, 0.0) << a << " " << b << " " << n;
      }
    }
}

TEST_F(MtableTest, MirrorCopiesAreIdentical) {
  const PairTables& t = pair_tables;
  // The stride of 7 samples the whole range cheaply. Equality is exact because the two orders must
  // be interchangeable as indices.
  for (int n = 1; n <= table_points; n += 7) {
    ASSERT_EQ(t.tab_attr[1][2][n], t.tab_attr[2][1][n]) << n;
    ASSERT_EQ(t.tab_drep[1][2][n], t.tab_drep[2][1][n]) << n;
    ASSERT_EQ(t.tab_dattr[3][4][n], t.tab_dattr[4][3][n]) << n;
    ASSERT_EQ(t.tab_dfc[3][4][n], t.tab_dfc[4][3][n]) << n;
  }
}

}  // namespace
}  // namespace covmd
