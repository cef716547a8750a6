// minimize and calcfg on the shared state: which atoms move, the variable
// layout, folding of the result, the standard-output lines, and relaxation of
// a strained diamond crystal with the bond-order model.
#include "minimize/minimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/run_files.h"
#include "core/tests/temp_dir.h"
#include "forces/model.h"
#include "lj/lj.h"

namespace covmd {
namespace {

struct AtomSpec {
  double x, y, z;
  int atom_class;
};

// A fresh state of carbon atoms with the given positions and classes; the
// moving and bath lists are built as the input reader builds them.
void set_atoms(const std::vector<AtomSpec>& atoms, double box_length) {
  clear_state();
  setin();
  sim.potential_kind = 1;
  sim.np = static_cast<int>(atoms.size());
  for (int c = 0; c < 3; ++c) sim.box[c] = box_length;
  for (int i = 1; i <= sim.np; ++i) {
    const AtomSpec& a = atoms[i - 1];
    sim.position[0][i] = a.x;
    sim.position[1][i] = a.y;
    sim.position[2][i] = a.z;
    sim.atom_type[i] = 1;
    sim.atom_class[i] = a.atom_class;
    if (a.atom_class != 2) sim.moving_atoms[++sim.moving_count] = i;
    if (a.atom_class == 1) sim.bath_atoms[++sim.bath_count] = i;
  }
}

std::string run_minimize() {
  ::testing::internal::CaptureStdout();
  minimize();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Without any energy model the start point is already a minimum: one
// evaluation, nflag 0, and the moving atoms come back folded into the box.
TEST(Minimize, WithoutForcesFoldsTheMovingAtomsOnly) {
  // Atom 2 is a plain moving atom (class 0) ahead of the bath atom 3: a set
  // taken from bath_atoms would miss it and name atom 3 twice.
  set_atoms({{6.0, 0.0, 0.0, 2}, {6.0, -1.0, 2.0, 0}, {-5.0, 5.0, 14.0, 1}}, 10.0);
  sim.type_population[1] = 0;  // no atom for the bond-order model: no forces
  sim.list_rebuild_flag = 2;

  const std::string out = run_minimize();
  EXPECT_EQ(out, "  INITIAL ENERGY IS   0.\n N IN CONMIN=  6\n nflag=  0\n");

  ASSERT_EQ(mn.min_atom_count, 2);
  EXPECT_EQ(mn.min_atoms[1], 2);
  EXPECT_EQ(mn.min_atoms[2], 3);
  EXPECT_EQ(sim.list_rebuild_flag, 1);

  struct Expected {
    int atom;
    double x, y, z;
  };
  // Halves round away from zero: -5 -> 5 and 5 -> -5 in a box of 10.
  const Expected rows[] = {
      {1, 6.0, 0.0, 0.0},    // fixed: not even folded
      {2, -4.0, -1.0, 2.0},  // 6 -> -4
      {3, 5.0, -5.0, 4.0},   // 14 -> 4
  };
  for (const Expected& r : rows) {
    SCOPED_TRACE("atom " + std::to_string(r.atom));
    EXPECT_EQ(sim.position[0][r.atom], r.x);
    EXPECT_EQ(sim.position[1][r.atom], r.y);
    EXPECT_EQ(sim.position[2][r.atom], r.z);
  }
  // The folded variables are stored back: x of the listed atoms, then y, then z.
  const double layout[6] = {-4.0, 5.0, -1.0, -5.0, 2.0, 4.0};
  for (int v = 0; v < 6; ++v) EXPECT_EQ(mn.min_x[v], layout[v]) << "variable " << v;
}

// In a tilted cell the result is folded by lattice vectors, and the folded
// variables are stored back in the same layout.
TEST(Minimize, InATiltedCellFoldsByLatticeVectors) {
  // b = (3, 10, 0), c = (-4, 2, 10): atom 2 is c + b away from (1, -1, 2),
  // atom 3 is a - b away from (-2, 1, 0.5).
  set_atoms({{6.0, 0.0, 0.0, 2}, {1.0 - 4.0 + 3.0, -1.0 + 2.0 + 10.0, 2.0 + 10.0, 0},
             {-2.0 + 10.0 - 3.0, 1.0 - 10.0, 0.5, 1}},
            10.0);
  sim.tilt[0] = 3.0;
  sim.tilt[1] = -4.0;
  sim.tilt[2] = 2.0;
  sim.type_population[1] = 0;
  sim.list_rebuild_flag = 2;
  run_minimize();
  const double expected[3][3] = {{6.0, 0.0, 0.0}, {1.0, -1.0, 2.0}, {-2.0, 1.0, 0.5}};
  for (int i = 1; i <= 3; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.position[c][i], expected[i - 1][c], 1e-12) << i << c;
  EXPECT_EQ(sim.position[0][1], 6.0);  // fixed: not folded
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(mn.min_x[2 * c], sim.position[c][2]);
    EXPECT_EQ(mn.min_x[2 * c + 1], sim.position[c][3]);
  }
  for (double& t : sim.tilt) t = 0.0;
}

TEST(Calcfg, CopiesVariablesIntoTheListedAtomsUnfolded) {
  set_atoms({{0.0, 0.0, 0.0, 0}, {0.5, 0.5, 0.5, 2}, {0.0, 0.0, 0.0, 0}}, 10.0);
  sim.type_population[1] = 0;
  mn.min_atom_count = 2;
  mn.min_atoms[1] = 3;
  mn.min_atoms[2] = 1;
  sim.list_rebuild_flag = 2;
  const double x[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 60.0};
  double f = -1.0;
  double g[6] = {9, 9, 9, 9, 9, 9};
  calcfg(6, x, f, g);
  EXPECT_EQ(sim.list_rebuild_flag, 1);
  EXPECT_EQ(f, 0.0);
  for (double gk : g) EXPECT_EQ(gk, 0.0);
  const double atom3[3] = {1.0, 3.0, 5.0};
  const double atom1[3] = {2.0, 4.0, 60.0};  // 60 lies outside the box and stays there
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(sim.position[c][3], atom3[c]);
    EXPECT_EQ(sim.position[c][1], atom1[c]);
    EXPECT_EQ(sim.position[c][2], 0.5);
  }
}

// ---- With the bond-order model ----------------------------------------

class MinimizeBondOrder : public ::testing::Test {
 protected:
  // Neutral spline data: every correction is zero.
  static void SetUpTestSuite() {
    dir_ = new covmd::testing::TempDir;
    covmd::testing::write_neutral_splines(*dir_);
  }
  static void TearDownTestSuite() { delete dir_; }

  // Reads the parameters for the current state (skin and types must be set).
  static void prepare_model() {
    reset_params();
    open_spline_files(dir_->path().string() + "/");
    param();
    mtable();
  }

  static covmd::testing::TempDir* dir_;
};

covmd::testing::TempDir* MinimizeBondOrder::dir_ = nullptr;

constexpr double lattice = 3.566;
constexpr int cells = 2;
constexpr double box_length = cells * lattice;

// Diamond lattice sites of a cells^3 block of conventional cells, folded into
// the centred box.
std::vector<AtomSpec> diamond() {
  const double basis[8][3] = {{0, 0, 0},       {0, 0.5, 0.5},       {0.5, 0, 0.5},       {0.5, 0.5, 0},
                              {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  std::vector<AtomSpec> atoms;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j)
      for (int k = 0; k < cells; ++k)
        for (const auto& b : basis) {
          auto site = [&](int n, double f) {
            const double v = (n + f) * lattice - box_length / 2 + 0.1;
            return v > box_length / 2 ? v - box_length : v;
          };
          atoms.push_back({site(i, b[0]), site(j, b[1]), site(k, b[2]), 1});
        }
  return atoms;
}

double min_image(double d) { return d - box_length * std::round(d / box_length); }

void set_carbon_state(const std::vector<AtomSpec>& atoms) {
  set_atoms(atoms, box_length);
  sim.skin = 0.3;
  sim.type_population[1] = sim.np;
}

TEST_F(MinimizeBondOrder, DisplacedDiamondRelaxesBackToTheLattice) {
  const std::vector<AtomSpec> perfect = diamond();
  ASSERT_EQ(perfect.size(), 64u);

  set_carbon_state(perfect);
  prepare_model();
  sim.list_rebuild_flag = 1;
  model();
  const double perfect_energy = sim.potential_energy;
  EXPECT_NEAR(perfect_energy / 64, -7.370, 5e-4);

  // Fix four atoms on their sites (which pins the free translation), displace
  // every other atom by up to 0.1 A, and mix bath (1) and plain moving (0, 3)
  // classes among them.
  std::vector<AtomSpec> strained = perfect;
  unsigned state = 12345;
  auto jitter = [&] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) % 2001 - 1000.0) * 1e-4;
  };
  const int classes[4] = {1, 0, 1, 3};
  for (std::size_t i = 0; i < strained.size(); ++i) {
    strained[i].atom_class = i % 16 == 0 ? 2 : classes[i % 4];
    if (strained[i].atom_class == 2) continue;
    strained[i].x += jitter();
    strained[i].y += jitter();
    strained[i].z += jitter();
  }
  set_carbon_state(strained);
  const std::string out = run_minimize();

  // The lines of the minimiser in order; the bond-order model adds "kend="
  // at every evaluation in between.
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.rfind(" kend=", 0) != 0) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u) << out;
  EXPECT_EQ(lines.front().rfind("  INITIAL ENERGY IS  -454.", 0), 0u) << lines.front();
  EXPECT_EQ(lines[1], " N IN CONMIN=  180");
  for (std::size_t k = 2; k + 1 < lines.size(); ++k) EXPECT_EQ(lines[k].rfind("  ITER", 0), 0u) << lines[k];
  // The pair functions are tables interpolated linearly, so locally the
  // forces and the slope of the energy differ by up to about 1e-2 eV/A: the
  // tolerance 1e-7 is out of reach and the search ends on the call limit once
  // the energy has settled, with the last trial point as the result.
  EXPECT_TRUE(lines.back() == " nflag=  1" || lines.back() == " nflag=  0") << lines.back();

  EXPECT_NEAR(sim.potential_energy, perfect_energy, 1e-5 * 64);
  for (int i = 1; i <= 64; ++i) {
    const AtomSpec& site = perfect[i - 1];
    const double start[3] = {strained[i - 1].x, strained[i - 1].y, strained[i - 1].z};
    const double lattice_site[3] = {site.x, site.y, site.z};
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("atom " + std::to_string(i) + " component " + std::to_string(c));
      if (sim.atom_class[i] == 2) {
        EXPECT_EQ(sim.position[c][i], start[c]);
      } else {
        EXPECT_NEAR(min_image(sim.position[c][i] - lattice_site[c]), 0.0, 1e-3);
        EXPECT_LE(std::fabs(sim.position[c][i]), box_length / 2);
      }
    }
  }
}

// The gradient handed to conmin is the derivative of the energy it is handed.
TEST_F(MinimizeBondOrder, CalcfgGradientIsTheEnergyDerivative) {
  std::vector<AtomSpec> atoms = diamond();
  atoms[0].x += 0.12;
  atoms[5].y -= 0.08;
  atoms[9].z += 0.05;
  atoms[3].atom_class = 2;
  set_carbon_state(atoms);
  prepare_model();

  mn.min_atom_count = sim.moving_count;
  for (int k = 1; k <= sim.moving_count; ++k) mn.min_atoms[k] = sim.moving_atoms[k];
  const int n_atoms = mn.min_atom_count;
  const int n = 3 * n_atoms;
  std::vector<double> x(n);
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) x[c * n_atoms + k - 1] = sim.position[c][mn.min_atoms[k]];
  std::vector<double> g(n);
  double f = 0.0;
  calcfg(n, x.data(), f, g.data());
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) EXPECT_EQ(g[c * n_atoms + k - 1], -sim.atom_force[c][mn.min_atoms[k]]);

  // Central differences for variables of the displaced atoms (1, 6, 10 are
  // list entries 1, 5, 9 once atom 4 is fixed) in each direction. The pair
  // functions are tables interpolated linearly on a cell of about 2e-4 A, so
  // the step spans many cells and the agreement is a few 1e-3 eV/A; a
  // mis-signed or misplaced gradient is off by the force itself (0.1 to 7 eV/A).
  const int variables[] = {0, n_atoms + 4, 2 * n_atoms + 8, 2 * n_atoms + 0, 7};
  const double h = 2e-3;
  std::vector<double> scratch(n);
  for (int v : variables) {
    SCOPED_TRACE("variable " + std::to_string(v));
    std::vector<double> xp = x;
    std::vector<double> xm = x;
    xp[v] += h;
    xm[v] -= h;
    double fp = 0.0;
    double fm = 0.0;
    calcfg(n, xp.data(), fp, scratch.data());
    calcfg(n, xm.data(), fm, scratch.data());
    EXPECT_NEAR(g[v], (fp - fm) / (2 * h), 5e-3);
  }
  EXPECT_GT(std::fabs(g[0]), 0.1) << "the displaced atom must feel a force";
}

TEST_F(MinimizeBondOrder, NonFiniteEnergyStopsWithTheEvaluationNamed) {
  // Two atoms of a Lennard-Jones type with an absurd well depth, 0.3 A apart:
  // the energy overflows to infinity at the first evaluation.
  set_atoms({{0.0, 0.0, 0.0, 1}, {0.3, 0.0, 0.0, 1}}, 30.0);
  sim.skin = 0.3;
  sim.type_count = 5;
  sim.type_slot[18] = 5;
  sim.type_number[5] = 18;
  sim.type_mass[5] = 40.0;
  sim.lj_epsilon[5][5] = 1e306;
  sim.lj_sigma[5][5] = 3.0;
  sim.lj_enabled = 1;
  for (int i = 1; i <= 2; ++i) sim.atom_type[i] = 5;
  sim.type_population[5] = 2;
  prepare_model();
  ljparam();

  ::testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    minimize();
  } catch (const FatalError& e) {
    stopped = true;
    ASSERT_EQ(e.lines.size(), 1u);
    EXPECT_EQ(e.lines[0], " non-finite potential energy at minimiser evaluation 0");
  }
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(out, "") << "the check comes before the initial energy is written";
}

}  // namespace
}  // namespace covmd
