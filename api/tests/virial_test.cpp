// The virial of every force term against strain derivatives of the energy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/tests/systems.h"
#include "core/tests/temp_dir.h"

namespace {

using covmd::api::Engine;
using covmd::api::SystemSpec;
using namespace covmd::api::testing;

struct StrainCase {
  const char* name;
  std::function<System()> build;
  bool shear;  // all nine components, else the three normal ones
};

// The pair functions are tabulated, which leaves the energy consistent with
// the forces only to about 3e-5 eV per atom under these strains; a virial
// term with a wrong separation is off by 1e-3 eV per atom or more.
constexpr double tolerance_per_atom = 1e-4;

class VirialTest : public ::testing::TestWithParam<StrainCase> {};

// dE/dh for r_a -> r_a + h r_b (and the box length along a scaled by 1 + h
// when a == b) is -W[b][a].
TEST_P(VirialTest, MatchesStrainDerivativeOfEnergy) {
  const StrainCase& c = GetParam();
  const covmd::testing::TempDir splines;
  write_splines(splines);
  const System system = c.build();
  const SystemSpec spec = spec_of(system, splines.path().string());
  Engine engine(spec);
  engine.compute(spec.positions, spec.box, true);
  const std::array<double, 9> w = engine.virial();
  double largest = 0.0;
  for (double v : w) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 1.0);

  const int n = engine.size();
  std::vector<double> r(spec.positions.size());
  auto strained_energy = [&](int a, int b, double h) {
    std::array<double, 3> box = spec.box;
    if (a == b) box[a] *= 1.0 + h;
    for (int i = 0; i < n; ++i) {
      for (int m = 0; m < 3; ++m) r[3 * i + m] = spec.positions[3 * i + m];
      r[3 * i + a] += h * spec.positions[3 * i + b];
    }
    engine.compute(r, box, false);
    return engine.energy();
  };
  const double h = 1e-3;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      if (a != b && !c.shear) continue;
      const double derivative = (strained_energy(a, b, h) - strained_energy(a, b, -h)) / (2.0 * h);
      EXPECT_NEAR(-derivative, w[3 * b + a], tolerance_per_atom * n) << c.name << " W[" << b << "][" << a << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, VirialTest,
    ::testing::Values(StrainCase{"diamond", diamond, false},
                      StrainCase{"diamond cluster", [] { return isolated(diamond()); }, true},
                      StrainCase{"silicon", silicon, false},
                      StrainCase{"silicon cluster", [] { return isolated(silicon()); }, true},
                      StrainCase{"hydrocarbons", hydrocarbons, true},
                      StrainCase{"argon", argon, false},
                      StrainCase{"argon cluster", [] { return isolated(argon()); }, true}),
    [](const ::testing::TestParamInfo<StrainCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
