// Stochastic cell rescaling without atoms: the cell alone in a model energy
// U(h) whose ensemble is known, so that the drift, the noise, their Ito form
// and the Jacobian terms of each coupling are checked against the
// distribution they must sample; the weak scheme's fixed point; the strain
// exponential; the deformation of positions and derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/common_n.h"
#include "integrate/barostat.h"

namespace covmd {
namespace {

// U(h) = k/2 sum over the entries a <= b that the coupling moves of
// (h_ab - delta_ab)^2, for the axes and the full cell; U(V) = k/2 (V - 1)^2
// for the isotropic one. With kT = 1 every moved entry (or V) is then normal
// with mean delta_ab and variance 1/k under the flat measure the scheme is
// built for.
constexpr double stiffness = 100.0;
constexpr double kT = 1.0;

// The pressure of the model: the generalised force of the strain h <- (1 + e) h
// over -V, P_ab = -(1/V) sum_d dU/dh_ad h_bd.
void model_pressure(CellCoupling coupling, const double (&h)[3][3], double (&p)[3][3]) {
  const double v = h[0][0] * h[1][1] * h[2][2];
  for (auto& row : p)
    for (double& x : row) x = 0.0;
  if (coupling == CellCoupling::isotropic) {
    for (int a = 0; a < 3; ++a) p[a][a] = -stiffness * (v - 1.0);
    return;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) {
      double g = 0.0;
      for (int d = b; d < 3; ++d) {
        const bool moved = a == d || coupling == CellCoupling::full;
        if (moved) g += stiffness * (h[a][d] - (a == d ? 1.0 : 0.0)) * h[b][d];
      }
      p[a][b] = p[b][a] = -g / v;
    }
}

// One move of the model cell by the scheme of o with the Gaussian numbers r:
// h <- exp(de) h.
void move_cell(const BarostatOptions& o, const double (&r)[6], double (&h)[3][3]) {
  double p[3][3], de[3][3], mu[3][3];
  model_pressure(o.coupling, h, p);
  cell_strain(o, p, h[0][0] * h[1][1] * h[2][2], kT, 1.0, r, de);
  strain_exponential(de, mu);
  double next[3][3] = {};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) next[a][b] += mu[a][c] * h[c][b];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) h[a][b] = next[a][b];
}

struct Moments {
  double mean[3][3] = {};
  double variance[3][3] = {};
  double volume_mean = 0.0;
  double volume_variance = 0.0;
};

// The cell moved `steps` times from the unit cell, sampled every 10 moves
// after the first tenth.
Moments sample(CellCoupling coupling, BarostatScheme scheme, int steps) {
  BarostatOptions o;
  o.coupling = coupling;
  o.scheme = scheme;
  o.coupling_time = 1.0;
  // a relaxation of about 1 % of the distance to the minimum per move
  o.compressibility = 3e-4 / gpa_per_ev_per_a3;
  CellStream stream;
  stream.seed(7);
  double h[3][3] = {{1.05, 0.0, 0.0}, {0.0, 0.95, 0.0}, {0.0, 0.0, 1.0}};
  double sum[3][3] = {}, sum_sq[3][3] = {};
  double v_sum = 0.0, v_sum_sq = 0.0;
  int samples = 0;
  for (int step = 0; step < steps; ++step) {
    double r[6];
    for (double& x : r) x = stream.gaussian();
    move_cell(o, r, h);
    if (step < steps / 10 || step % 10 != 0) continue;
    ++samples;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        sum[a][b] += h[a][b];
        sum_sq[a][b] += h[a][b] * h[a][b];
      }
    const double v_new = h[0][0] * h[1][1] * h[2][2];
    v_sum += v_new;
    v_sum_sq += v_new * v_new;
  }
  Moments m;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      m.mean[a][b] = sum[a][b] / samples;
      m.variance[a][b] = sum_sq[a][b] / samples - m.mean[a][b] * m.mean[a][b];
    }
  m.volume_mean = v_sum / samples;
  m.volume_variance = v_sum_sq / samples - m.volume_mean * m.volume_mean;
  return m;
}

struct EnsembleCase {
  const char* name;
  CellCoupling coupling;
};

class CellEnsemble : public ::testing::TestWithParam<EnsembleCase> {};

// A wrong noise amplitude or a drift off by kT/V per axis moves a variance
// by some 10 % or a mean by 1e-2 (an Ito drift term missing, a Jacobian
// term on the wrong axis): 10 to 50 standard errors of these samples.
TEST_P(CellEnsemble, StochasticSchemeSamplesTheEnsemble) {
  const EnsembleCase& c = GetParam();
  const Moments m = sample(c.coupling, BarostatScheme::stochastic, 1000000);
  const double variance = kT / stiffness;
  if (c.coupling == CellCoupling::isotropic) {
    EXPECT_NEAR(m.volume_mean, 1.0, 0.004);
    EXPECT_NEAR(m.volume_variance / variance, 1.0, 0.06);
    return;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) {
      if (a != b && c.coupling != CellCoupling::full) {
        EXPECT_EQ(m.variance[a][b], 0.0) << "h" << a << b << " moved";
        continue;
      }
      EXPECT_NEAR(m.mean[a][b], a == b ? 1.0 : 0.0, 0.004) << "h" << a << b;
      EXPECT_NEAR(m.variance[a][b] / variance, 1.0, 0.06) << "h" << a << b;
    }
}

// Without noise the cell comes to rest: the fluctuations the ensemble needs
// are gone, which is why the weak scheme fails the volume-fluctuation check.
TEST_P(CellEnsemble, WeakSchemeComesToRest) {
  const Moments m = sample(GetParam().coupling, BarostatScheme::weak, 20000);
  EXPECT_NEAR(m.volume_mean, 1.0, 1e-6);
  EXPECT_LT(m.volume_variance, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Couplings, CellEnsemble,
                         ::testing::Values(EnsembleCase{"isotropic", CellCoupling::isotropic},
                                           EnsembleCase{"axes", CellCoupling::axes},
                                           EnsembleCase{"full", CellCoupling::full}),
                         [](const ::testing::TestParamInfo<EnsembleCase>& info) { return info.param.name; });

// The weak scheme holds the cell where the pressure tensor is the target,
// component by component in the order xx yy zz yz xz xy.
TEST(CellStrain, WeakFixedPointIsTheTargetTensor) {
  BarostatOptions o;
  o.coupling = CellCoupling::full;
  o.scheme = BarostatScheme::weak;
  o.coupling_time = 1.0;
  o.compressibility = 3e-4 / gpa_per_ev_per_a3;
  const double target[6] = {0.5, -0.3, 0.2, 0.1, -0.2, 0.05};  // model units
  for (int k = 0; k < 6; ++k) o.stress[k] = target[k] * gpa_per_ev_per_a3;
  double h[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  const double r[6] = {};
  for (int step = 0; step < 20000; ++step) move_cell(o, r, h);
  double p[3][3];
  model_pressure(CellCoupling::full, h, p);
  const int row[6] = {0, 1, 2, 1, 0, 0};
  const int column[6] = {0, 1, 2, 2, 2, 1};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[row[k]][column[k]], target[k], 1e-9) << "component " << k;
  EXPECT_EQ(h[1][0], 0.0);
  EXPECT_EQ(h[2][0], 0.0);
  EXPECT_EQ(h[2][1], 0.0);
}

TEST(StrainExponential, UpperTriangularAgainstItsClosedForm) {
  const double de[3][3] = {{2e-3, -3e-3, 1e-3}, {0.0, -1e-3, 4e-3}, {0.0, 0.0, 5e-4}};
  double mu[3][3], inverse[3][3], minus[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) minus[a][b] = -de[a][b];
  strain_exponential(de, mu);
  strain_exponential(minus, inverse);
  // the 2 x 2 blocks: exp [[a, b], [0, c]] has b (e^a - e^c) / (a - c) above the diagonal
  const auto block = [](double a, double b, double c) { return b * (std::exp(a) - std::exp(c)) / (a - c); };
  EXPECT_NEAR(mu[0][1], block(de[0][0], de[0][1], de[1][1]), 1e-15);
  EXPECT_NEAR(mu[1][2], block(de[1][1], de[1][2], de[2][2]), 1e-15);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(mu[a][a], std::exp(de[a][a]));
    for (int b = 0; b < a; ++b) EXPECT_EQ(mu[a][b], 0.0);
    for (int b = 0; b < 3; ++b) {
      double product = 0.0;
      for (int c = 0; c < 3; ++c) product += mu[a][c] * inverse[c][b];
      EXPECT_NEAR(product, a == b ? 1.0 : 0.0, 4e-16) << a << b;
    }
  }
}

// Positions go with the cell, d1..d3 of moving atoms as momenta: r . d is
// unchanged for each of them, a fixed atom keeps its derivatives, and an
// atom keeps its fractional coordinates.
TEST(Deform, PositionsWithTheCellDerivativesAsMomenta) {
  clear_state();
  setin();
  sim.np = 3;
  for (int c = 0; c < 3; ++c) sim.box[c] = 10.0 + c;
  const double r[3][3] = {{1.0, -2.0, 3.0}, {-4.5, 0.5, 2.0}, {4.9, 5.4, -5.9}};
  const double d[3][3] = {{0.1, 0.2, -0.3}, {-0.05, 0.07, 0.02}, {0.3, -0.1, 0.4}};
  for (int i = 1; i <= 3; ++i)
    for (int c = 0; c < 3; ++c) {
      sim.position[c][i] = r[i - 1][c];
      sim.deriv1[c][i] = d[i - 1][c];
      sim.deriv2[c][i] = 0.5 * d[i - 1][(c + 1) % 3];
      sim.deriv3[c][i] = -0.25 * d[i - 1][(c + 2) % 3];
      sim.deriv4[c][i] = 1.0;
    }
  sim.moving_count = 2;
  sim.moving_atoms[1] = 1;
  sim.moving_atoms[2] = 2;  // atom 3 fixed
  const auto dot = [](const AtomVector& v, int i) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += sim.position[c][i] * v[c][i];
    return s;
  };
  double before[4][3];
  for (int i = 1; i <= 3; ++i) {
    before[i][0] = dot(sim.deriv1, i);
    before[i][1] = dot(sim.deriv2, i);
    before[i][2] = dot(sim.deriv3, i);
  }

  const double de[3][3] = {{2e-3, -3e-3, 1e-3}, {0.0, -1e-3, 4e-3}, {0.0, 0.0, 5e-4}};
  double mu[3][3], inverse[3][3], minus[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) minus[a][b] = -de[a][b];
  strain_exponential(de, mu);
  strain_exponential(minus, inverse);
  deform(mu, inverse);

  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(sim.box[c], (10.0 + c) * mu[c][c]);
  for (int i = 1; i <= 3; ++i)
    for (int a = 0; a < 3; ++a) {
      double expected = 0.0;
      for (int b = 0; b < 3; ++b) expected += mu[a][b] * r[i - 1][b];
      EXPECT_DOUBLE_EQ(sim.position[a][i], expected) << "atom " << i;
      EXPECT_EQ(sim.deriv4[a][i], 1.0);
    }
  for (int i = 1; i <= 2; ++i) {
    EXPECT_NEAR(dot(sim.deriv1, i), before[i][0], 1e-15) << "atom " << i;
    EXPECT_NEAR(dot(sim.deriv2, i), before[i][1], 1e-15) << "atom " << i;
    EXPECT_NEAR(dot(sim.deriv3, i), before[i][2], 1e-15) << "atom " << i;
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.deriv1[c][3], d[2][c]);
}

TEST(CellStream, SeedsRecordsAndUniforms) {
  CellStream a, b, c;
  a.seed(1);
  b.seed(1);
  c.seed(2);
  EXPECT_EQ(a.x, b.x);
  EXPECT_NE(a.x, c.x);
  EXPECT_EQ(a.x % 2, 1u);
  BarostatState state;
  state.stream = a;
  state.since_move = 3;
  EXPECT_EQ(stream_record(state), "barostat_stream " + std::to_string(a.x) + " 3");
  // X <- 11^13 X mod 2^48, returned as X / 2^48
  CellStream one;
  one.x = 1;
  EXPECT_EQ(one.uniform(), 34522712143931.0 / 281474976710656.0);
  double sum = 0.0, sum_sq = 0.0;
  for (int n = 0; n < 100000; ++n) {
    const double g = a.gaussian();
    sum += g;
    sum_sq += g * g;
  }
  EXPECT_NEAR(sum / 100000, 0.0, 0.015);
  EXPECT_NEAR(sum_sq / 100000, 1.0, 0.02);
}

}  // namespace
}  // namespace covmd
