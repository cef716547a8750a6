// The shipped spline data (md/Spline, fitted to hydrocarbon molecules) against
// the neutral set (md/Spline-neutral): forces stay the gradient of the energy,
// constant-energy runs keep their energy as well, and the carbon crystals keep
// their energies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bondorder/tests/pibond_support.h"
#include "core/common_n.h"

namespace covmd::testing {
namespace {

// The files of one set in the source tree (conj_split.d when the set has one).
SplineTexts spline_set(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(COVMD_SOURCE_DIR) / name;
  SplineTexts texts{read_file(dir / "inter2d_iv.d"), read_file(dir / "inter3d_iv_new.d"), read_file(dir / "inter3d_h.d"),
                    read_file(dir / "inter3d_ch.d"), read_file(dir / "inter3dtors.d"),
                    std::filesystem::exists(dir / "conj_split.d") ? read_file(dir / "conj_split.d") : std::string()};
  for (const std::string* t : {&texts.spline_2d, &texts.spline_3d_cc, &texts.spline_3d_hh, &texts.spline_3d_ch,
                               &texts.spline_tors})
    if (t->empty()) ADD_FAILURE() << "missing spline file in " << dir;
  return texts;
}

const SplineTexts& fitted() {
  static const SplineTexts texts = spline_set("md/Spline");
  return texts;
}

const SplineTexts& neutral() {
  static const SplineTexts texts = spline_set("md/Spline-neutral");
  return texts;
}

// Clusters with fractional neighbour counts, conjugation weights inside their
// switch and active dihedrals, every coordination below the clamp of the
// conjugation correction: the fitted cells are evaluated between their knots.
// The cells hold their polynomials in the absolute arguments, whose terms
// cancel to about 1e-9 eV in the energy; the differences at h = 1e-3 A turn
// that into about 1e-6 eV/A (it grows as 1/h: 1.8e-5 at 1e-4 A, 1.6e-4 at
// 1e-5 A was seen), while the stencil's own error stays far below. A dropped
// or mis-signed term costs tenths of an eV/A, a slope off by one per cent of
// a correction about 1e-3.
TEST(FittedSet, ForcesAreTheNegativeEnergyGradient) {
  const struct {
    const char* name;
    std::vector<Atom> atoms;
  } cases[] = {{"conjugated", without_foreign(conjugated_cluster())}, {"bent bond", bent_bond_cluster()}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    set_up_model(0.3, neutral());
    place_atoms(k.atoms);
    const double neutral_energy = pibond_energy();
    set_up_model(0.3, fitted());
    place_atoms(k.atoms);
    // The fitted corrections must act on the cluster, or the check shows nothing.
    EXPECT_GT(std::fabs(pibond_energy() - neutral_energy), 0.05);
    const ForceCheck check = compare_forces(pibond_energy, 1e-3);
    EXPECT_LT(check.worst, 1e-5) << check.where;
  }
}

// A flat graphene sheet of nx x ny rectangular four-atom cells (3 d x sqrt(3) d).
std::vector<Atom> graphene(int nx, int ny, double d) {
  const double h = std::sqrt(3.0) * d;
  const double basis[4][2] = {{0, 0}, {d, 0}, {1.5 * d, h / 2}, {2.5 * d, h / 2}};
  std::vector<Atom> atoms;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (const auto& b : basis) atoms.push_back({1, b[0] + i * 3 * d - nx * 1.5 * d, b[1] + j * h - ny * h / 2, 0.0});
  return atoms;
}

// The fit leaves every knot of the perfect crystals alone: their energies are
// those of the neutral set, to rounding.
TEST(FittedSet, CarbonCrystalsKeepTheirEnergies) {
  const double a = 3.566, d = 1.4204;
  const struct {
    const char* name;
    std::vector<Atom> atoms;
    std::array<double, 3> box;
    double energy;  // eV per atom
  } cases[] = {{"diamond", diamond(2, a), {2 * a, 2 * a, 2 * a}, -7.370},
               {"graphene", graphene(2, 3, d), {6 * d, 3 * std::sqrt(3.0) * d, 15.0}, -7.395}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    double per_atom[2];
    const SplineTexts* sets[2] = {&neutral(), &fitted()};
    for (int s = 0; s < 2; ++s) {
      set_up_model(0.3, *sets[s]);
      place_atoms(k.atoms, k.box);
      per_atom[s] = caguts_energy() / sim.np;
    }
    EXPECT_NEAR(per_atom[1], per_atom[0], 1e-9);
    EXPECT_NEAR(per_atom[1], k.energy, 5e-4);
  }
}

// Benzene and ethane in a box (the geometries of covmd-build molecules).
std::vector<Atom> benzene_and_ethane() {
  std::vector<Atom> atoms;
  for (int k = 0; k < 6; ++k) {
    const double phi = M_PI * k / 3.0;
    atoms.push_back({1, 1.39 * std::cos(phi) - 2.5, 1.39 * std::sin(phi), 0.0});
    atoms.push_back({2, 2.48 * std::cos(phi) - 2.5, 2.48 * std::sin(phi), 0.0});
  }
  const double cc = 1.54, ch = 1.09, cos_t = 1.0 / 3.0, sin_t = std::sqrt(8.0) / 3.0;
  atoms.push_back({1, 3.0, 0.0, cc / 2});
  atoms.push_back({1, 3.0, 0.0, -cc / 2});
  for (int k = 0; k < 3; ++k) {
    const double phi = 2.0 * M_PI * k / 3.0;
    atoms.push_back({2, 3.0 + ch * sin_t * std::cos(phi), ch * sin_t * std::sin(phi), cc / 2 + ch * cos_t});
    atoms.push_back({2, 3.0 + ch * sin_t * std::cos(phi + M_PI / 3), ch * sin_t * std::sin(phi + M_PI / 3),
                     -cc / 2 - ch * cos_t});
  }
  return atoms;
}

// 1000 steps of 0.2 fs of the mixture started at 1500 K: the total energy
// drifts no more with the fitted set than with the neutral one. A force that
// is not the gradient of the fitted energy would show as a drift of order
// 1e-3 eV per atom.
TEST(FittedSet, HotHydrocarbonMixtureKeepsItsEnergyAsTheNeutralSetDoes) {
  EnergyRun runs[2];
  const SplineTexts* sets[2] = {&neutral(), &fitted()};
  for (int k = 0; k < 2; ++k) {
    set_up_model(0.3, *sets[k]);
    runs[k] = constant_energy_run(benzene_and_ethane(), {16.0, 16.0, 16.0}, 1500.0, 0.2, 1000);
    EXPECT_GT(runs[k].final_temperature, 500.0);
  }
  std::printf("energy drift per atom after the first step: neutral %.3g eV, fitted %.3g eV\n",
              runs[0].worst_after_first, runs[1].worst_after_first);
  EXPECT_LT(runs[1].worst_after_first, 1.5 * runs[0].worst_after_first);
  EXPECT_LT(runs[1].worst, 1.5 * runs[0].worst);
}

}  // namespace
}  // namespace covmd::testing
