// Fixtures of the carbon/hydrogen many-body tests: smooth synthetic correction
// splines, a neighbour list filled from the exact pair functions (so pibond
// can be checked without the interpolation error of the pair tables), the
// small clusters the force checks run on, and a diamond lattice.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bondorder/tests/test_support.h"
#include "core/common_n.h"

namespace covmd::testing {

struct Atom {
  int type;
  double x, y, z;
};

// Cubic polynomials in the absolute spline arguments, c[e1][e2](...) the
// coefficient of x1^e1 x2^e2 (x3^e3); written identically into every cell,
// so the splines are one smooth function across cell borders.
struct Poly2 {
  double c[4][4] = {};
  double operator()(double x1, double x2) const;
};
struct Poly3 {
  double c[4][4][4] = {};
  double operator()(double x1, double x2, double x3) const;
};

// The synthetic correction data. P of a carbon end in its hydrogen and carbon
// counts; Pi per bond kind (1 C-C, 2 C-H, 3 H-H) and the dihedral prefactor T
// in (N_i + 1, N_j + 1, N_conj). Pi has zero slope wherever radic clamps
// (first or second argument 4, third 9), since the energy stops changing
// there; T vanishes at N + 1 = 4, where tor switches off.
struct SyntheticData {
  Poly2 p[3];  // partner type 1, 2
  Poly3 pi[4];
  Poly3 tors;
  SyntheticData();
  // The five files; any of the three corrections can be left neutral.
  SplineTexts texts(bool with_p = true, bool with_pi = true, bool with_tors = true) const;
};

// Model set-up as a run has it before its first force evaluation (param,
// mtable, then the parameter hook's torsion values).
void set_up_model(double skin, const SplineTexts& texts);

// Fills the state and the bond-order list for `atoms` in a box too large to
// fold anything, with pair data from the exact pair functions. Entries up to
// R2 + 0.3 are listed; those beyond R2 (and C/H with other types) get
// pair_kind 0 and NaN pair data, so any use of them shows. With star_only,
// only pairs that include atom 1 are listed.
void fill_exact_list(const std::vector<Atom>& atoms, bool star_only = false);

// Puts `atoms` into the state (box `box`, 0 for a box that folds nothing).
void place_atoms(const std::vector<Atom>& atoms, const std::array<double, 3>& box = {0, 0, 0});

// pibond alone on the exact list of the current positions: its energy; forces
// and per-atom energies are left in the state.
double pibond_energy();
// caguts on the current positions (repulsion, pibond): the total energy.
double caguts_energy(bool rebuild = true);

// Clusters built to reach every part of the bond order; see the definitions.
std::vector<Atom> conjugated_cluster();
std::vector<Atom> crowded_cluster();
std::vector<Atom> bent_bond_cluster();

// A constant-energy run of `atoms` in `box` from Maxwell velocities at
// `temperature` (a fixed random sequence, no net momentum) on the model set up
// before: the largest drift of the total energy per atom from its start and
// from its value after the first step (eV), and the temperature at the end (K).
struct EnergyRun {
  double worst, worst_after_first, final_temperature;
};
EnergyRun constant_energy_run(const std::vector<Atom>& atoms, const std::array<double, 3>& box, double temperature,
                              double time_step, int steps);

// The atoms of `atoms` that are carbon or hydrogen.
std::vector<Atom> without_foreign(std::vector<Atom> atoms);

struct ForceCheck {
  double worst = 0.0;  // largest |F - (-dE/dx)|
  std::string where;
};

// Five-point central differences of `energy` over every coordinate, against
// the forces `energy` leaves in the state at the unperturbed positions. The
// stencil's own error is (h^4/30)|E^(5)|.
template <class Energy>
ForceCheck compare_forces(Energy energy, double h) {
  energy();
  const int np = sim.np;
  std::vector<double> force(3 * (np + 1));
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) force[3 * i + c] = sim.atom_force[c][i];
  ForceCheck check;
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = sim.position[c][i];
      double e[5];
      for (int step = -2; step <= 2; ++step) {
        sim.position[c][i] = x + step * h;
        e[step + 2] = step == 0 ? 0.0 : energy();
      }
      sim.position[c][i] = x;
      const double slope = (8.0 * (e[3] - e[1]) - (e[4] - e[0])) / (12.0 * h);
      const double diff = std::fabs(force[3 * i + c] + slope);
      if (diff > check.worst) {
        check.worst = diff;
        check.where = "atom " + std::to_string(i) + " component " + std::to_string(c);
      }
    }
  energy();
  return check;
}

// n x n x n conventional cells of diamond, lattice constant a, centred on the origin.
std::vector<Atom> diamond(int n, double a);

}  // namespace covmd::testing
