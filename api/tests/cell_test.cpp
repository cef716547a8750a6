// Periodic cells of any shape and size through the engine: one lattice in an
// orthorhombic and in tilted cells, the stress of a tilted cell against
// strain derivatives of the energy, and cells thinner than the interaction
// range against explicit supercells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/tests/systems.h"
#include "core/tests/temp_dir.h"

namespace {

using covmd::api::Engine;
using covmd::api::SystemSpec;
using covmd::api::TypeLine;
using namespace covmd::api::testing;
using Vector = std::array<double, 3>;

// A periodic cell in the engine's form and the atoms in it.
struct Crystal {
  Vector box;
  Vector tilt;  // xy, xz, yz
  std::vector<int> numbers;
  std::vector<double> positions;
  std::vector<TypeLine> lj;
};

// Lattice vectors a, b, c of a cell.
std::array<Vector, 3> vectors(const Vector& box, const Vector& tilt) {
  return {Vector{box[0], 0.0, 0.0}, Vector{tilt[0], box[1], 0.0}, Vector{tilt[1], tilt[2], box[2]}};
}

// The cell spanned by u, v, w (right-handed) turned into the engine's form,
// with the fractional positions `s` of atoms of atomic number z.
Crystal restricted(const Vector& u, const Vector& v, const Vector& w, const std::vector<Vector>& s, int z) {
  auto dot = [](const Vector& p, const Vector& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const double ax = std::sqrt(dot(u, u));
  const Vector e1{u[0] / ax, u[1] / ax, u[2] / ax};
  const double xy = dot(v, e1);
  Vector b{v[0] - xy * e1[0], v[1] - xy * e1[1], v[2] - xy * e1[2]};
  const double by = std::sqrt(dot(b, b));
  const Vector e2{b[0] / by, b[1] / by, b[2] / by};
  const Vector e3{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  Crystal c{{ax, by, dot(w, e3)}, {xy, dot(w, e1), dot(w, e2)}, {}, {}, {}};
  const auto abc = vectors(c.box, c.tilt);
  for (const Vector& f : s) {
    c.numbers.push_back(z);
    for (int m = 0; m < 3; ++m) c.positions.push_back(f[0] * abc[0][m] + f[1] * abc[1][m] + f[2] * abc[2][m]);
  }
  return c;
}

// The crystal repeated n[0] x n[1] x n[2] times, explicitly.
Crystal repeated(const Crystal& c, const std::array<int, 3>& n) {
  const auto abc = vectors(c.box, c.tilt);
  Crystal big{{n[0] * c.box[0], n[1] * c.box[1], n[2] * c.box[2]},
              {n[1] * c.tilt[0], n[2] * c.tilt[1], n[2] * c.tilt[2]},
              {},
              {},
              c.lj};
  for (int r = 0; r < n[2]; ++r)
    for (int q = 0; q < n[1]; ++q)
      for (int p = 0; p < n[0]; ++p)
        for (std::size_t a = 0; a < c.numbers.size(); ++a) {
          big.numbers.push_back(c.numbers[a]);
          for (int m = 0; m < 3; ++m)
            big.positions.push_back(c.positions[3 * a + m] + p * abc[0][m] + q * abc[1][m] + r * abc[2][m]);
        }
  return big;
}

// The crystal deformed by r -> F r, F upper triangular (the cell keeps the
// engine's form).
Crystal deformed(Crystal c, const double (&f)[3][3]) {
  auto apply = [&f](const double* p, double* out) {
    for (int m = 0; m < 3; ++m) out[m] = f[m][0] * p[0] + f[m][1] * p[1] + f[m][2] * p[2];
  };
  const std::vector<double> r = c.positions;
  for (std::size_t i = 0; i < r.size(); i += 3) apply(&r[i], &c.positions[i]);
  const auto abc = vectors(c.box, c.tilt);
  double v[3][3];
  for (int k = 0; k < 3; ++k) apply(abc[k].data(), v[k]);
  c.box = {v[0][0], v[1][1], v[2][2]};
  c.tilt = {v[1][0], v[2][0], v[2][1]};
  return c;
}

void jitter(Crystal& c, double amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  for (double& x : c.positions) x += u(rng);
}

struct Result {
  double energy_per_atom;
  std::vector<double> forces;
  std::array<double, 6> stress;
  std::array<int, 3> replicas;
};

Result evaluate(const Crystal& c, const std::string& splines) {
  SystemSpec spec;
  spec.atomic_numbers = c.numbers;
  spec.positions = c.positions;
  spec.box = c.box;
  spec.tilt = c.tilt;
  spec.spline_dir = splines;
  spec.lj = c.lj;
  Engine engine(spec);
  engine.compute(spec.positions, spec.box, spec.tilt, true);
  Result r{engine.energy() / engine.size(), std::vector<double>(spec.positions.size()), engine.stress(),
           engine.replicas()};
  engine.copy_forces(r.forces);
  return r;
}

double largest(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

class CellTest : public ::testing::Test {
 protected:
  CellTest() { write_splines(splines); }
  std::string dir() const { return splines.path().string(); }
  covmd::testing::TempDir splines;
};

Crystal from_system(const System& s) {
  Crystal c{s.config.box, {0.0, 0.0, 0.0}, {}, {}, s.lj};
  for (const auto& atom : s.config.atoms) {
    c.numbers.push_back(atom.z);
    for (double x : atom.r) c.positions.push_back(x);
  }
  return c;
}

// The same lattice is spanned by a, b + k a, c + l a + m b: energy per atom,
// forces and stress may differ only by rounding (the frames coincide).
TEST_F(CellTest, OneLatticeInOrthorhombicAndTiltedCellsGivesOneResult) {
  struct Case {
    const char* name;
    std::function<System()> build;
  };
  const Case systems[] = {{"diamond", diamond}, {"silicon", silicon}, {"argon", argon}};
  struct Shear {
    const char* name;
    int k, l, m;  // b + k a, c + l a + m b
  };
  const Shear shears[] = {{"b + a", 1, 0, 0}, {"c + a", 0, 1, 0}, {"c - b", 0, 0, -1}, {"all", 1, -1, 1}};
  for (const Case& s : systems) {
    const Crystal straight = from_system(s.build());
    const Result reference = evaluate(straight, dir());
    for (const Shear& shear : shears) {
      Crystal tilted = straight;
      tilted.tilt = {shear.k * straight.box[0], shear.l * straight.box[0], shear.m * straight.box[1]};
      const Result r = evaluate(tilted, dir());
      const std::string name = std::string(s.name) + ", " + shear.name;
      EXPECT_NEAR(r.energy_per_atom, reference.energy_per_atom, 1e-12 * std::fabs(reference.energy_per_atom)) << name;
      const double scale = largest(reference.forces);
      ASSERT_GT(scale, 0.1) << name;
      for (std::size_t i = 0; i < r.forces.size(); ++i)
        ASSERT_NEAR(r.forces[i], reference.forces[i], 1e-11 * scale) << name << " force " << i;
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.stress[k], reference.stress[k], 1e-11) << name << " stress " << k;
    }
  }
}

// Deformations r -> F r with F upper triangular keep a along x and b in the
// xy plane; dE/dh at F = 1 + h E_ab is V sigma_ab (a <= b), which covers all
// six components of the symmetric stress.
TEST_F(CellTest, StressOfATiltedCellIsTheStrainDerivativeOfTheEnergy) {
  struct Case {
    const char* name;
    Crystal crystal;
  };
  // Sheared and slightly compressed or stretched, so that every component is
  // well away from 0; the cell of silicon has tilts beyond half a length.
  const double shear[3][3] = {{0.98, 0.06, -0.05}, {0.0, 1.01, 0.07}, {0.0, 0.0, 0.99}};
  Crystal silicon_tilted = from_system(silicon());
  silicon_tilted.tilt = {silicon_tilted.box[0], -silicon_tilted.box[0], silicon_tilted.box[1]};
  const Case cases[] = {{"diamond", deformed(from_system(diamond()), shear)},
                        {"silicon", deformed(silicon_tilted, shear)},
                        {"argon", deformed(from_system(argon()), shear)}};
  const int components[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};  // Voigt order
  const double h = 1e-3;
  for (const Case& c : cases) {
    const Crystal& x = c.crystal;
    SystemSpec spec;
    spec.atomic_numbers = x.numbers;
    spec.positions = x.positions;
    spec.box = x.box;
    spec.tilt = x.tilt;
    spec.spline_dir = dir();
    spec.lj = x.lj;
    Engine engine(spec);
    engine.compute(spec.positions, spec.box, spec.tilt, true);
    const std::array<double, 6> stress = engine.stress();
    const double volume = x.box[0] * x.box[1] * x.box[2];
    for (double s : stress) ASSERT_GT(std::fabs(s), 1e-4) << c.name;
    std::vector<double> r(spec.positions.size());
    auto strained_energy = [&](int a, int b, double step) {
      double f[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      f[a][b] += step;
      auto apply = [&f](const double* p, double* out) {
        for (int m = 0; m < 3; ++m) out[m] = f[m][0] * p[0] + f[m][1] * p[1] + f[m][2] * p[2];
      };
      for (std::size_t i = 0; i < r.size(); i += 3) apply(&spec.positions[i], &r[i]);
      const auto abc = vectors(x.box, x.tilt);
      double v[3][3];
      for (int k = 0; k < 3; ++k) apply(abc[k].data(), v[k]);
      engine.compute(r, {v[0][0], v[1][1], v[2][2]}, {v[1][0], v[2][0], v[2][1]}, false);
      return engine.energy();
    };
    for (int k = 0; k < 6; ++k) {
      const auto [a, b] = components[k];
      const double derivative = (strained_energy(a, b, h) - strained_energy(a, b, -h)) / (2.0 * h);
      const double numerical = derivative / volume;
      EXPECT_NEAR(numerical, stress[k], 2e-3 * std::fabs(stress[k])) << c.name << " component " << k;
      std::printf("[ stress ] %s component %d: analytic %.9e, strain derivative %.9e, relative difference %.2e\n",
                  c.name, k, stress[k], numerical, std::fabs(numerical - stress[k]) / std::fabs(stress[k]));
    }
  }
}

// A cell thinner than twice the reach is worked on as its smallest wide
// enough supercell; an explicit supercell of other size gives the same
// values per atom.
TEST_F(CellTest, SmallCellsEqualExplicitSupercells) {
  const double a = 3.567;
  const double h = a / 2.0;
  Crystal primitive = restricted({0, h, h}, {h, 0, h}, {h, h, 0}, {{0, 0, 0}, {0.25, 0.25, 0.25}}, 6);
  jitter(primitive, 0.05, 5);
  Crystal cubic = restricted({a, 0, 0}, {0, a, 0}, {0, 0, a},
                             {{0, 0, 0},
                              {0, 0.5, 0.5},
                              {0.5, 0, 0.5},
                              {0.5, 0.5, 0},
                              {0.25, 0.25, 0.25},
                              {0.25, 0.75, 0.75},
                              {0.75, 0.25, 0.75},
                              {0.75, 0.75, 0.25}},
                             6);
  jitter(cubic, 0.05, 6);
  const double shear[3][3] = {{1.0, 0.1, 0.0}, {0.0, 1.0, -0.08}, {0.0, 0.0, 1.0}};
  const Crystal slab = deformed(repeated(cubic, {2, 1, 1}), shear);  // thin along b and c only
  const double ha = 5.26 / 2.0;
  Crystal argon = restricted({0, ha, ha}, {ha, 0, ha}, {ha, ha, 0}, {{0, 0, 0}}, 18);
  argon.lj = {{18, 39.948, 120.0, 3.4}};
  struct Case {
    const char* name;
    Crystal crystal;
    std::array<int, 3> explicit_copies;
    std::array<int, 3> expected_replicas;
  };
  const Case cases[] = {
      {"2-atom primitive diamond", primitive, {4, 4, 4}, {3, 3, 3}},
      {"8-atom cubic diamond", cubic, {3, 3, 3}, {2, 2, 2}},
      {"tilted 16-atom slab", slab, {1, 3, 3}, {1, 2, 2}},
      {"1-atom fcc argon", argon, {7, 7, 7}, {6, 6, 6}},
  };
  for (const Case& c : cases) {
    const Result small = evaluate(c.crystal, dir());
    const Result big = evaluate(repeated(c.crystal, c.explicit_copies), dir());
    EXPECT_EQ(small.replicas, c.expected_replicas) << c.name;
    EXPECT_EQ(big.replicas, (std::array<int, 3>{1, 1, 1})) << c.name;
    EXPECT_NEAR(small.energy_per_atom, big.energy_per_atom, 1e-10 * std::fabs(big.energy_per_atom)) << c.name;
    const double force_scale = std::max(largest(big.forces), 1e-3);
    for (std::size_t i = 0; i < small.forces.size(); ++i)
      EXPECT_NEAR(small.forces[i], big.forces[i], 1e-10 * force_scale) << c.name << " force " << i;
    double stress_scale = 0.0;
    for (double s : big.stress) stress_scale = std::max(stress_scale, std::fabs(s));
    ASSERT_GT(stress_scale, 1e-6) << c.name;
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(small.stress[k], big.stress[k], 1e-10 * stress_scale) << c.name << " stress " << k;
    std::printf("[ small cell ] %s: energy per atom %.15f vs %.15f, largest stress difference / largest %.2e\n",
                c.name, small.energy_per_atom, big.energy_per_atom,
                [&] {
                  double d = 0.0;
                  for (int k = 0; k < 6; ++k) d = std::max(d, std::fabs(small.stress[k] - big.stress[k]));
                  return d / stress_scale;
                }());
  }
}

}  // namespace
