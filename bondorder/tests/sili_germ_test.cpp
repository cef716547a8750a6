// The silicon/germanium term through the whole bond-order evaluation (param,
// mtable, caguts): dimer and crystal energies against closed forms, forces
// against finite differences of the energy, the separation from the
// carbon/hydrogen model and the neighbour capacity.
//
// The spline files are the neutral set (all correction coefficients zero);
// they do not touch Si/Ge, which uses no correction spline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/tests/test_support.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/run_files.h"

namespace covmd {
namespace {

constexpr int C = 1, H = 2, Si = 3, Ge = 4;

// Independent values of the pure elements, written out here so that the
// tables built by param are checked against them.
struct Element {
  double a, alpha, b1, beta1;         // pair terms
  double n, beta, c, d, h;            // bond order
};
constexpr Element silicon{1830.8, 2.4799, 471.18, 1.7322, 0.78734, 1.0999e-06, 100390.0, 16.218, 0.59826};
constexpr Element germanium{1769.0, 2.4451, 419.23, 1.7047, 0.75627, 9.0166e-07, 106430.0, 15.652, 0.43884};

const Element& element(int type) { return type == Si ? silicon : germanium; }

// fc(r) of the Si/Ge pairs (R1 = 2.7, R2 = 3.0 for every combination).
double cutoff(double r) {
  if (r <= 2.7) return 1.0;
  if (r >= 3.0) return 0.0;
  return 0.5 * (1.0 + std::cos(std::acos(-1.0) * (r - 2.7) / 0.3));
}

// fc * (A e^(-alpha r) - B1 e^(-beta1 r) * bond_order) for a pair of types,
// with the mixed Si-Ge values (geometric means of A, B1; arithmetic means of
// the exponents).
double pair_energy(int t1, int t2, double r, double bond_order) {
  const Element& e1 = element(t1);
  const Element& e2 = element(t2);
  const double a = std::sqrt(e1.a * e2.a);
  const double b1 = std::sqrt(e1.b1 * e2.b1);
  const double alpha = (e1.alpha + e2.alpha) / 2.0;
  const double beta1 = (e1.beta1 + e2.beta1) / 2.0;
  return cutoff(r) * (a * std::exp(-alpha * r) - b1 * std::exp(-beta1 * r) * bond_order);
}

// b_ij of a centre of type `type` whose other neighbours k (with fc = 1) make
// the angles of `cosines` with the bond.
double bond_order(int type, const std::vector<double>& cosines) {
  const Element& e = element(type);
  double zeta = 0.0;
  for (double cos_theta : cosines) {
    const double s = e.h + cos_theta;
    const double g = 1.0 + e.c * e.c / (e.d * e.d) - e.c * e.c / (e.d * e.d + s * s);
    zeta += e.beta * g;
  }
  return std::pow(1.0 + std::pow(zeta, e.n), -1.0 / (2.0 * e.n));
}

struct Atom {
  int type;
  double x, y, z;
};

class SiliGermTest : public ::testing::Test {
 public:
  // Neutral spline data, skin 0.3: the silicon/germanium term needs no corrections.
  static void SetUpTestSuite() { testing::set_up_bond_order(0.3); }

  // Puts `atoms` into a cubic periodic box of side `box` (the parameter
  // tables of param and mtable live outside sim and stay in place).
  static void load(const std::vector<Atom>& atoms, double box) {
    clear_state();
    setin();
    sim.skin = 0.3;
    sim.np = static_cast<int>(atoms.size());
    for (int c = 0; c < 3; ++c) sim.box[c] = box;
    for (int i = 1; i <= sim.np; ++i) {
      const Atom& a = atoms[i - 1];
      sim.atom_type[i] = a.type;
      ++sim.type_population[a.type];
      sim.position[0][i] = a.x;
      sim.position[1][i] = a.y;
      sim.position[2][i] = a.z;
    }
    sim.list_rebuild_flag = 1;
  }

  // One force evaluation as `model` does it; the list is rebuilt only when
  // `rebuild` is set (displacements smaller than skin/2 keep it valid).
  static double evaluate(bool rebuild = true) {
    sim.list_rebuild_flag = rebuild ? 1 : 2;
    sim.potential_energy = 0.0;
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
    caguts();
    return sim.potential_energy;
  }
};


// Linear interpolation on the pair grid (step 3/9998 A) misses the energy by
// at most h^2/8 |V''| ~ 1e-8 * 50 eV/A^2 ~ 5e-7 eV per pair.
constexpr double table_energy_error = 2e-6;

TEST_F(SiliGermTest, DimerIsRepulsionMinusAttractionWithUnitBondOrder) {
  struct Case {
    const char* name;
    int t1, t2;
    double r;
  };
  const Case cases[] = {
      {"silicon at the bond length", Si, Si, 2.35},
      {"germanium (mended attraction)", Ge, Ge, 2.45},
      {"silicon-germanium (mixed values)", Si, Ge, 2.40},
      {"germanium-silicon, atom order swapped", Ge, Si, 2.40},
      {"silicon inside the cut-off region", Si, Si, 2.85},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    load({{k.t1, 0.0, 0.0, 0.0}, {k.t2, k.r * 0.6, k.r * 0.8, 0.0}}, 20.0);
    const double energy = evaluate();
    EXPECT_NEAR(energy, pair_energy(k.t1, k.t2, k.r, 1.0), table_energy_error);
    EXPECT_NEAR(sim.atom_energy[1], energy / 2.0, 1e-12);
    EXPECT_NEAR(sim.atom_energy[2], energy / 2.0, 1e-12);
    // Equal and opposite, along the bond.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.atom_force[c][1] + sim.atom_force[c][2], 0.0, 1e-12);
    EXPECT_NEAR(sim.atom_force[0][1] * 0.8 - sim.atom_force[1][1] * 0.6, 0.0, 1e-12);
    EXPECT_EQ(sim.atom_force[2][1], 0.0);
  }
  // The exact silicon dimer value, written out.
  load({{Si, 0.0, 0.0, 0.0}, {Si, 2.35, 0.0, 0.0}}, 20.0);
  EXPECT_NEAR(evaluate(), 1830.8 * std::exp(-2.4799 * 2.35) - 471.18 * std::exp(-1.7322 * 2.35),
              table_energy_error);
}

// A bent chain j-i-k: i's bonds feel the angle, the end atoms' bonds do not,
// and every ordered bond gives half of its energy to each of its atoms.
TEST_F(SiliGermTest, BentChainSplitsEachOrderedBondBetweenItsAtoms) {
  struct Case {
    const char* name;
    int centre, end;
  };
  const Case cases[] = {
      {"silicon centre", Si, Si},
      {"germanium centre, silicon ends", Ge, Si},
  };
  const double r = 2.4;
  const double theta = 100.0 * std::acos(-1.0) / 180.0;  // r_jk = 3.69 A, beyond the cut-off
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    load({{k.end, r, 0.0, 0.0}, {k.centre, 0.0, 0.0, 0.0}, {k.end, r * std::cos(theta), r * std::sin(theta), 0.0}},
         20.0);
    const double energy = evaluate();
    const double b_centre = bond_order(k.centre, {std::cos(theta)});
    const double repulsion = pair_energy(k.centre, k.end, r, 0.0);
    const double attraction = repulsion - pair_energy(k.centre, k.end, r, 1.0);  // B1 e^(-beta1 r)
    // Each bond: repulsion, attraction * (b_ij + b_ji)/2, with b = 1 from the end.
    const double end_share = repulsion / 2.0 - attraction * (b_centre + 1.0) / 4.0;
    EXPECT_NEAR(energy, 2.0 * (repulsion - attraction * (b_centre + 1.0) / 2.0), 2 * table_energy_error);
    EXPECT_NEAR(sim.atom_energy[1], end_share, table_energy_error);
    EXPECT_NEAR(sim.atom_energy[3], end_share, table_energy_error);
    EXPECT_NEAR(sim.atom_energy[2], energy - 2.0 * end_share, 2 * table_energy_error);
  }
}

// A diamond crystal of 2 x 2 x 2 conventional cells (64 atoms) with lattice
// constant a; the box (2a) is wide enough for a single image within the list radius.
std::vector<Atom> diamond(int type, double a) {
  static const double basis[8][3] = {{0, 0, 0},          {0, 0.5, 0.5},       {0.5, 0, 0.5},       {0.5, 0.5, 0},
                                     {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  std::vector<Atom> atoms;
  for (int cx = 0; cx < 2; ++cx)
    for (int cy = 0; cy < 2; ++cy)
      for (int cz = 0; cz < 2; ++cz)
        for (const auto& b : basis)
          atoms.push_back({type, (cx + b[0]) * a - a, (cy + b[1]) * a - a, (cz + b[2]) * a - a});
  return atoms;
}

double diamond_energy_per_atom(int type, double a) {
  const std::vector<Atom> atoms = diamond(type, a);
  SiliGermTest::load(atoms, 2.0 * a);
  return SiliGermTest::evaluate() / static_cast<double>(atoms.size());
}

struct CrystalCase {
  const char* name;
  int type;
  double lattice;
  double energy_per_atom;
};
const CrystalCase crystals[] = {
    {"silicon", Si, 5.432, -4.6297},
    {"germanium", Ge, 5.657, -3.8506},
};

TEST_F(SiliGermTest, DiamondCrystalHasTheKnownCohesiveEnergy) {
  for (const CrystalCase& k : crystals) {
    SCOPED_TRACE(k.name);
    const double per_atom = diamond_energy_per_atom(k.type, k.lattice);
    EXPECT_NEAR(per_atom, k.energy_per_atom, 1e-4);
    // Closed form: two bonds per atom, three neighbours k at cos theta = -1/3.
    const double bond = pair_energy(k.type, k.type, k.lattice * std::sqrt(3.0) / 4.0,
                                    bond_order(k.type, {-1.0 / 3.0, -1.0 / 3.0, -1.0 / 3.0}));
    EXPECT_NEAR(per_atom, 2.0 * bond, table_energy_error);
    for (int i = 1; i <= sim.np; ++i) {
      EXPECT_NEAR(sim.atom_energy[i], per_atom, 1e-9) << "atom " << i;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.atom_force[c][i], 0.0, 1e-9) << "atom " << i;
    }
  }
}

// The minimum is shallow (1.4e-4 eV per atom at +-0.01 A), so the scan steps
// by 0.01 A: finer steps would be lost in the table interpolation error.
TEST_F(SiliGermTest, DiamondLatticeConstantIsTheMinimumOfAScan) {
  for (const CrystalCase& k : crystals) {
    SCOPED_TRACE(k.name);
    const double at_minimum = diamond_energy_per_atom(k.type, k.lattice);
    for (int step = -5; step <= 5; ++step) {
      if (step == 0) continue;
      const double a = k.lattice + 0.01 * step;
      EXPECT_GT(diamond_energy_per_atom(k.type, a), at_minimum) << "a = " << a;
    }
  }
}

// Deterministic uniform numbers in [0, 1) (64-bit linear congruential).
struct Uniform {
  std::uint64_t state;
  double operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  }
};

// A random cluster of `count` atoms with types from `types` (cycled): every
// pair at least 2.2 A apart, every atom with a neighbour within 3.0 A, at
// least two pairs inside the cut-off region, and no pair within 0.01 A of
// R1 = 2.7 or R2 = 3.0, where the second derivative of fc jumps and a central
// difference would straddle the jump.
std::vector<Atom> random_cluster(std::uint64_t seed, int count, const std::vector<int>& types) {
  Uniform u{seed};
  for (;;) {
    std::vector<Atom> atoms;
    for (int i = 0; i < count; ++i)
      atoms.push_back({types[i % types.size()], 4.2 * u(), 4.2 * u(), 4.2 * u()});
    bool ok = true;
    int in_region = 0;
    for (int i = 0; i < count && ok; ++i) {
      int bonded = 0;
      for (int j = 0; j < count; ++j) {
        if (j == i) continue;
        const double r = std::hypot(atoms[i].x - atoms[j].x, atoms[i].y - atoms[j].y, atoms[i].z - atoms[j].z);
        if (r < 2.2 || std::fabs(r - 2.7) < 0.01 || std::fabs(r - 3.0) < 0.01) ok = false;
        if (r < 3.0) ++bonded;
        if (j > i && r > 2.7 && r < 3.0) ++in_region;
      }
      if (bonded == 0) ok = false;
    }
    if (ok && in_region >= 2) return atoms;
  }
}

// Forces against the four-point central difference of the energy,
// (8 (E(+d) - E(-d)) - (E(+2d) - E(-2d))) / (12 d) with d = 5e-3 A.
//
// Why this tolerance: the pair functions are tables interpolated linearly on
// a grid of h = 3e-4 A. Within one cell the slope of the interpolated energy
// and the interpolated force differ by up to (h/2)|V''|, about 0.02 eV/A in
// the cut-off region (|V''| ~ 150 eV/A^2), so the stencil spans many cells.
// What remains is the energy's own interpolation error, h^2/8 |V''| ~ 2e-6 eV
// per pair, which the stencil weights (18 / (12 d) = 300 per A) turn into
// at most ~2e-3 eV/A for an atom with a few pairs; the stencil's truncation
// error (d^4 |E'''''| / 30) is below 1e-5. The deviations seen are ~1e-4.
// A missing or wrong force term moves components by 0.2 eV/A and more.
TEST_F(SiliGermTest, ForcesAreTheNegativeGradientOfTheEnergy) {
  struct Case {
    const char* name;
    std::vector<int> types;
    int count;
    std::uint64_t seed;
  };
  const Case cases[] = {
      {"silicon", {Si}, 5, 11},
      {"germanium", {Ge}, 5, 23},
      {"silicon and germanium", {Si, Ge}, 6, 37},
      {"germanium-rich, larger", {Ge, Ge, Si}, 7, 41},
  };
  constexpr double d = 5e-3;
  constexpr double tolerance = 2e-3;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<Atom> atoms = random_cluster(k.seed, k.count, k.types);
    load(atoms, 30.0);
    const double energy = evaluate();
    double force[3][16];
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= sim.np; ++i) force[c][i] = sim.atom_force[c][i];
    double largest = 0.0;
    for (int i = 1; i <= sim.np; ++i) {
      for (int c = 0; c < 3; ++c) {
        const double x0 = sim.position[c][i];
        auto at = [&](double shift) {
          sim.position[c][i] = x0 + shift;
          return evaluate(false);
        };
        const double slope = (8.0 * (at(d) - at(-d)) - (at(2 * d) - at(-2 * d))) / (12.0 * d);
        sim.position[c][i] = x0;
        EXPECT_NEAR(force[c][i], -slope, tolerance) << "atom " << i << " component " << c;
        largest = std::fmax(largest, std::fabs(force[c][i]));
      }
    }
    // The cluster is bound by the many-body term, not a trivial zero case.
    EXPECT_LT(energy, 0.0);
    EXPECT_GT(largest, 0.1);
  }
}

// C/H and Si/Ge atoms side by side, one carbon only 0.2 A from a silicon so
// that the pair is in the list (with pair_kind 0): the energy and every
// force are those of the two groups evaluated alone.
TEST_F(SiliGermTest, CarbonHydrogenAndSiliconGermaniumDoNotInteract) {
  const std::vector<Atom> carbon_hydrogen = {
      {C, 0.0, 0.0, 0.0}, {C, 1.40, 0.0, 0.0}, {H, -0.60, 0.90, 0.0}, {H, 2.00, 0.90, 0.1}, {H, -0.55, -0.95, 0.1}};
  const std::vector<Atom> silicon_germanium = {
      {Si, 0.15, 0.10, 0.05}, {Si, 2.30, 1.30, 0.30}, {Ge, 0.30, 2.50, -0.80}, {Si, -1.40, 1.20, 1.60}};
  std::vector<Atom> mixed;
  // Interleaved, so that the list blocks hold entries of both groups.
  for (std::size_t n = 0; n < 5; ++n) {
    mixed.push_back(carbon_hydrogen[n]);
    if (n < silicon_germanium.size()) mixed.push_back(silicon_germanium[n]);
  }

  load(carbon_hydrogen, 30.0);
  const double e_ch = evaluate();
  std::vector<double> f_ch;
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) f_ch.push_back(sim.atom_force[c][i]);
  load(silicon_germanium, 30.0);
  const double e_sg = evaluate();
  std::vector<double> f_sg;
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) f_sg.push_back(sim.atom_force[c][i]);
  ASSERT_LT(e_sg, 0.0);

  load(mixed, 30.0);
  EXPECT_NEAR(evaluate(), e_ch + e_sg, 1e-10);
  std::size_t ch = 0, sg = 0;
  for (int i = 1; i <= sim.np; ++i) {
    const bool is_ch = sim.atom_type[i] <= 2;
    for (int c = 0; c < 3; ++c) {
      const double expected = is_ch ? f_ch[ch++] : f_sg[sg++];
      EXPECT_NEAR(sim.atom_force[c][i], expected, 1e-10) << "atom " << i << " component " << c;
    }
  }
}

// A silicon atom with `shell` silicon neighbours spread over a sphere of
// radius 2.5 A (golden-angle spiral); the shell atoms have far fewer.
std::vector<Atom> crowded(int shell) {
  std::vector<Atom> atoms = {{Si, 0.0, 0.0, 0.0}};
  const double golden = std::acos(-1.0) * (3.0 - std::sqrt(5.0));
  for (int n = 0; n < shell; ++n) {
    const double z = 1.0 - 2.0 * (n + 0.5) / shell;
    const double rho = std::sqrt(1.0 - z * z);
    atoms.push_back({Si, 2.5 * rho * std::cos(golden * n), 2.5 * rho * std::sin(golden * n), 2.5 * z});
  }
  return atoms;
}

TEST_F(SiliGermTest, MoreThan250NeighboursOfOneAtomStopTheRun) {
  load(crowded(250), 30.0);
  EXPECT_NO_THROW(evaluate());

  load(crowded(251), 30.0);
  try {
    evaluate();
    FAIL() << "251 neighbours were accepted";
  } catch (const FatalError& error) {
    const std::vector<std::string> expected = {" Si/Ge neighbours of one atom exceed nsgmax",
                                               " i,neighbours,nsgmax =  1 251 250", " increase nsgmax and recompile"};
    EXPECT_EQ(error.lines, expected);
  }
}

}  // namespace
}  // namespace covmd
