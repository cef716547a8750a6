#include "api/tests/systems.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tools/build/builders.h"

namespace covmd::api::testing {
namespace {

using covmd::testing::TempDir;
using tools::Configuration;
using tools::Lattice;

// Every position moved by up to `amplitude` A along each axis, reproducibly.
void jitter(Configuration& c, double amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  for (auto& atom : c.atoms)
    for (double& x : atom.r) x += u(rng);
}

double distance(const tools::Atom& a, const tools::Atom& b) {
  double s = 0.0;
  for (int m = 0; m < 3; ++m) s += (a.r[m] - b.r[m]) * (a.r[m] - b.r[m]);
  return std::sqrt(s);
}

}  // namespace

void write_splines(const TempDir& dir) {
  covmd::testing::write_neutral_splines(dir);
  auto cells = [](int last_l, int last_n, const std::vector<std::pair<int, double>>& terms) {
    std::string text = "1\n";
    for (int l = 1; l <= last_l; ++l)
      for (int m = 1; m <= last_l; ++m)
        for (int n = 1; n <= last_n; ++n) {
          text += std::to_string(l) + " " + std::to_string(m) + " " + std::to_string(n) + "\n";
          std::vector<double> c(65, 0.0);
          for (const auto& [index, value] : terms) c[index] = value;
          for (int k = 1; k <= 64; ++k) text += std::to_string(c[k]) + (k == 64 ? "\n" : " ");
        }
    return text;
  };
  // Coefficient 1 is the constant, 2 the linear term in the conjugation number.
  dir.write("inter3d_iv_new.d", cells(4, 9, {{1, 0.02}, {2, 0.015}}));
  dir.write("inter3d_ch.d", cells(4, 9, {{1, -0.01}, {2, 0.02}}));
  dir.write("inter3dtors.d", cells(3, 3, {{1, -0.3}, {2, 0.05}}));
}

SystemSpec spec_of(const System& s, const std::string& spline_dir) {
  SystemSpec spec;
  for (const auto& atom : s.config.atoms) {
    spec.atomic_numbers.push_back(atom.z);
    for (double x : atom.r) spec.positions.push_back(x);
  }
  spec.box = s.config.box;
  spec.spline_dir = spline_dir;
  spec.lj = s.lj;
  return spec;
}

System diamond() {
  System s{tools::build_crystal(Lattice::diamond, 6, 3.567, 2, 2, 2, 0.0), {}};
  jitter(s.config, 0.06, 1);
  return s;
}

System silicon() {
  System s{tools::build_crystal(Lattice::diamond, 14, 5.431, 2, 2, 2, 0.0), {}};
  jitter(s.config, 0.08, 2);
  return s;
}

// Ethane, ethylene and benzene, shaken hard enough that some bonds reach the
// switching range of their cut-off. One ethane hydrogen is pulled out to
// 1.55 A: its carbon then has between two and three neighbours besides the
// other carbon, so the conjugation of that carbon's bonds varies under strain.
System hydrocarbons() {
  System s{tools::build_molecules({{"ethane", 1}, {"ethylene", 1}, {"benzene", 1}}, {12.0, 12.0, 12.0}, 3), {}};
  auto& atoms = s.config.atoms;
  auto neighbours = [&](const tools::Atom& c, int z) {
    int count = 0;
    for (const auto& other : atoms) count += other.z == z && &other != &c && distance(other, c) < 1.6;
    return count;
  };
  for (auto& h : atoms) {
    if (h.z != 1) continue;
    const auto carbon = std::min_element(atoms.begin(), atoms.end(), [&](const auto& a, const auto& b) {
      return (a.z == 6 ? distance(a, h) : 1e9) < (b.z == 6 ? distance(b, h) : 1e9);
    });
    if (neighbours(*carbon, 6) != 1 || neighbours(*carbon, 1) != 3) continue;
    const double d = distance(h, *carbon);
    for (int m = 0; m < 3; ++m) h.r[m] = carbon->r[m] + (h.r[m] - carbon->r[m]) * (1.55 / d);
    break;
  }
  jitter(s.config, 0.15, 3);
  return s;
}

System argon() {
  System s{tools::build_fluid(18, 120, 19.0, 3.1, 4), {{18, 39.948, 120.0, 3.4}}};
  return s;
}

System isolated(System s) {
  for (double& l : s.config.box) l *= 3.0;
  return s;
}

}  // namespace covmd::api::testing
