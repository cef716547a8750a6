// The carbon/hydrogen many-body bond order: forces against the energy, the
// physical values of diamond, and the edge cases that guard real faults.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "bondorder/pibond.h"
#include "bondorder/tests/pibond_support.h"
#include "core/common_n.h"
#include "core/fatal.h"

namespace covmd::testing {
namespace {

// Types of the atoms of the current state other than carbon and hydrogen get no force here.
double largest_foreign_force() {
  double worst = 0.0;
  for (int i = 1; i <= sim.np; ++i)
    if (sim.atom_type[i] > 2)
      for (int c = 0; c < 3; ++c) worst = std::fmax(worst, std::fabs(sim.atom_force[c][i]));
  return worst;
}

double largest_total_force() {
  double worst = 0.0;
  for (int c = 0; c < 3; ++c) {
    double sum = 0.0;
    for (int i = 1; i <= sim.np; ++i) sum += sim.atom_force[c][i];
    worst = std::fmax(worst, std::fabs(sum));
  }
  return worst;
}

double atom_energy_sum() {
  double sum = 0.0;
  for (int i = 1; i <= sim.np; ++i) sum += sim.atom_energy[i];
  return sum;
}

struct ClusterCase {
  const char* name;
  std::vector<Atom> (*atoms)();
};

const ClusterCase clusters[] = {
    {"conjugated", conjugated_cluster},
    {"crowded", crowded_cluster},
    {"bent bond", bent_bond_cluster},
};

// The clusters must reach every correction: removing any one of them from the
// data changes the energy.
TEST(PibondForces, ClustersExerciseEveryCorrection) {
  const SyntheticData data;
  for (const ClusterCase& cluster : clusters) {
    SCOPED_TRACE(cluster.name);
    set_up_model(0.3, data.texts());
    place_atoms(cluster.atoms());
    const double full = pibond_energy();
    const SplineTexts partial[] = {data.texts(false, true, true), data.texts(true, false, true),
                                   data.texts(true, true, false)};
    for (const SplineTexts& texts : partial) {
      set_up_model(0.3, texts);
      place_atoms(cluster.atoms());
      EXPECT_GT(std::fabs(pibond_energy() - full), 1e-4);
    }
  }
}

// With exact pair functions the forces are the negative gradient of the
// energy to the accuracy of the difference stencil: at h = 1e-4 A its error
// was seen below 1e-9 eV/A (it grows as h^4 above and as rounding / h below).
// A dropped or mis-signed term costs tenths of an eV/A or more in these
// clusters, so a tolerance of 1e-7 eV/A leaves no room for one.
TEST(PibondForces, AreTheNegativeEnergyGradient) {
  const SyntheticData data;
  set_up_model(0.3, data.texts());
  for (const ClusterCase& cluster : clusters) {
    SCOPED_TRACE(cluster.name);
    place_atoms(cluster.atoms());
    const ForceCheck check = compare_forces(pibond_energy, 1e-4);
    EXPECT_LT(check.worst, 1e-7) << check.where;
    EXPECT_LT(largest_total_force(), 1e-10);
    EXPECT_EQ(largest_foreign_force(), 0.0);
    EXPECT_NEAR(atom_energy_sum(), sim.potential_energy, 1e-10);
  }
}

// Through caguts the pair functions come from tables interpolated linearly
// with a cell of about 2e-4 A; inside one cell the slope of the interpolated
// energy and the interpolated force differ by up to (cell/2)|V''|, about
// 0.03 eV/A for the C-C repulsion at 1.4 A. Over a step h of many cells the
// difference averages that out to about cell^2 |V''| / (4 h): 2e-3 eV/A at
// h = 2e-3 A, where 4e-4 eV/A was seen and the stencil's own error is 2e-5.
// The tolerance 2e-3 eV/A stays far below the tenths of an eV/A that a
// dropped or mis-signed term costs in these clusters.
TEST(PibondForces, AreTheNegativeEnergyGradientWithPairTables) {
  const SyntheticData data;
  set_up_model(0.3, data.texts());
  for (const ClusterCase& cluster : clusters) {
    SCOPED_TRACE(cluster.name);
    place_atoms(without_foreign(cluster.atoms()));
    caguts_energy();
    const ForceCheck check = compare_forces([] { return caguts_energy(false); }, 2e-3);
    EXPECT_LT(check.worst, 2e-3) << check.where;
    EXPECT_LT(largest_total_force(), 1e-10);
    EXPECT_NEAR(atom_energy_sum(), sim.potential_energy, 1e-10);
  }
}

// A lone bond has no neighbours: b = (P + 1)^-1/2 at each end, P read from the
// grid at the integral counts (hydrogen ends have none), Pi at (1, 1, 1), and
// no dihedral term since D is empty. Its two atoms share the energy equally
// and feel equal and opposite forces along the bond.
TEST(PibondEdges, IsolatedBond) {
  struct Case {
    const char* name;
    int ti, tj;
    double r;
  };
  const Case cases[] = {{"carbon-carbon", 1, 1, 1.42}, {"carbon-hydrogen", 1, 2, 1.09}, {"hydrogen-hydrogen", 2, 2, 0.74}};
  const SyntheticData data;
  set_up_model(0.3, data.texts());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place_atoms({{c.ti, 0.0, 0.0, 0.0}, {c.tj, 0.3 * c.r, 0.4 * c.r, std::sqrt(0.75) * c.r}});
    const double e = pibond_energy();
    const double a = bl.pair_attr[1];
    const double b_i = std::pow(1.0 + (c.ti == 1 ? data.p[c.tj](1, 1) : 0.0), -0.5);
    const double b_j = std::pow(1.0 + (c.tj == 1 ? data.p[c.ti](1, 1) : 0.0), -0.5);
    EXPECT_NEAR(e, -a * (b_i + b_j + data.pi[c.ti + c.tj - 1](1, 1, 1)), 1e-12);
    EXPECT_DOUBLE_EQ(sim.atom_energy[1], e / 2.0);
    EXPECT_DOUBLE_EQ(sim.atom_energy[2], e / 2.0);
    const double d[3] = {-0.3 * c.r, -0.4 * c.r, -std::sqrt(0.75) * c.r};
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(sim.atom_force[k][1], -sim.atom_force[k][2]);
      const int k1 = (k + 1) % 3;
      EXPECT_NEAR(sim.atom_force[k][1] * d[k1] - sim.atom_force[k1][1] * d[k], 0.0, 1e-12);
    }
  }
}

// Carbons in a line along a skew direction, spaced so that rounding puts the
// cosine at the middle of 3-1-2 at -1 - 4e-16; the dihedral term is on (every
// end has fewer than three other neighbours). The energy and forces must be
// finite and the energy the limit of a slightly bent chain.
TEST(PibondEdges, CollinearNeighboursAreClamped) {
  const SyntheticData data;
  set_up_model(0.3, data.texts());
  const double u[3] = {0.8250531358152846, -0.48637914324859904, 0.28761545871897143};
  const double o[3] = {-0.64, -0.82, 0.1};
  std::vector<Atom> chain;
  for (double s : {0.0, 1.54, -1.47, 2.99}) chain.push_back({1, o[0] + s * u[0], o[1] + s * u[1], o[2] + s * u[2]});
  place_atoms(chain);
  const double straight = pibond_energy();
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(sim.atom_force[c][i]));
  ASSERT_TRUE(std::isfinite(straight));
  // 1e-6 A across the line: the angle opens by 7e-7 rad, the distances stay.
  const double across[3] = {u[1], -u[0], 0.0};
  const double norm = std::hypot(across[0], across[1]);
  chain[2].x += 1e-6 * across[0] / norm;
  chain[2].y += 1e-6 * across[1] / norm;
  place_atoms(chain);
  EXPECT_NEAR(pibond_energy(), straight, 1e-8);
}

// A count that rounding leaves within 1e-12 below or 1e-8 above an integer is
// read from the grid; one further off goes to the bicubic patch. The grid
// value of the probed cell is shifted, so only the grid path sees the shift.
TEST(PibondEdges, NearIntegralCountsReadTheGrid) {
  struct Case {
    const char* name;
    double count_offset;  // hydrogen count of carbon 1 minus 2
    bool grid;
  };
  const Case cases[] = {
      {"just below, within 1e-12", -1e-13, true},
      {"below by more than 1e-12", -1e-11, false},
      {"above, within 1e-8", 5e-9, true},
      {"above by more than 1e-8", 5e-8, false},
  };
  const SyntheticData data;
  set_up_model(0.3, data.texts());
  // Carbon 1 bonded to carbon 2; hydrogen 3 is a neighbour of 1 only.
  const std::vector<Atom> atoms = {{1, 0.0, 0.0, 0.0}, {1, 1.42, 0.0, 0.0}, {2, -0.55, 0.95, 0.0}};
  const auto energy = [&](double fc) {
    fill_exact_list(atoms);
    for (int k = 1; k <= bl.kend; ++k)
      if (bl.pair_i[k] + bl.pair_j[k] == 4) bl.pair_fc[k] = fc;
    sim.potential_energy = 0.0;
    pibond();
    return sim.potential_energy;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double plain = energy(1.0 + c.count_offset);
    bo.corr2d_grid[1][2][1] += 0.1;
    const double shifted = energy(1.0 + c.count_offset);
    bo.corr2d_grid[1][2][1] -= 0.1;
    EXPECT_EQ(std::fabs(shifted - plain) > 1e-3, c.grid) << plain << " " << shifted;
  }
}

// Ten hydrogens at full weight give carbon 1 a hydrogen count of 11 for its
// bond to carbon 2, past the grid: the lookup reads the last cell.
TEST(PibondEdges, CountsBeyondTheGridReadTheLastCell) {
  const SyntheticData data;
  set_up_model(0.3, data.texts());
  std::vector<Atom> atoms = {{1, 0.0, 0.0, 0.0}, {1, 1.42, 0.0, 0.0}};
  for (int n = 0; n < 10; ++n) {
    const double z = -0.95 + 1.9 * n / 9.0;
    const double rho = std::sqrt(1.0 - z * z);
    const double phi = 2.39996 * n;
    atoms.push_back({2, -0.5 + 1.0 * rho * std::cos(phi) * 0.6, 1.0 * rho * std::sin(phi), 1.0 * z});
  }
  place_atoms(atoms);
  const double plain = pibond_energy();
  ASSERT_EQ(coordination[2][1], 11.0);
  bo.corr2d_grid[1][10][1] += 0.1;
  const double shifted = pibond_energy();
  bo.corr2d_grid[1][10][1] -= 0.1;
  EXPECT_GT(shifted - plain, 1e-3);
}

// A bond end with more neighbours than the workspace holds stops the run.
TEST(PibondEdges, TooManyNeighboursStopTheRun) {
  set_up_model(0.3, {});
  for (const int others : {pibond_side_capacity, pibond_side_capacity + 1}) {
    SCOPED_TRACE(others);
    std::vector<Atom> star = {{1, 0.0, 0.0, 0.0}, {1, 1.5, 0.0, 0.0}};
    for (int n = 0; n < others; ++n) {
      const double z = -0.99 + 1.98 * n / (others - 1);
      const double rho = std::sqrt(1.0 - z * z);
      star.push_back({2, 1.2 * rho * std::cos(2.39996 * n), 1.2 * rho * std::sin(2.39996 * n), 1.2 * z});
    }
    fill_exact_list(star, true);
    if (others <= pibond_side_capacity) {
      EXPECT_NO_THROW(pibond());
      continue;
    }
    try {
      pibond();
      ADD_FAILURE() << "no stop";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.lines, (std::vector<std::string>{" neighbours of one bond atom exceed 250", " i,j =  1 2"}));
    }
  }
}

// The quintic of one row, written out.
double row_value(const double* gamma, double c) {
  return gamma[1] + c * (gamma[2] + c * (gamma[3] + c * (gamma[4] + c * (gamma[5] + c * gamma[6]))));
}

// Rows by cos(theta): carbon 4 above -1/3, 3 to -1/2, 2 to -2/3, 1 below;
// hydrogen 3 above -1/2, 2 to -5/6, 1 below; each boundary value belongs to
// the row below it. dG/dcos is the slope of that row.
TEST(AngularFunction, RowsByCosine) {
  struct Case {
    int type;
    double cos_theta;
    int row;
  };
  const Case cases[] = {
      {1, 0.5, 4},   {1, -0.32, 4}, {1, -0.34, 3}, {1, -0.49, 3}, {1, -0.5, 2},  {1, -0.6, 2},
      {1, -0.7, 1},  {1, -1.0, 1},  {2, 0.9, 3},   {2, -0.49, 3}, {2, -0.5, 2},  {2, -0.8, 2},
      {2, -0.85, 1}, {2, -1.0, 1},
  };
  set_up_model(0.3, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.cos_theta));
    const double* gamma = c.type == 1 ? bo.gspline_c[c.row] : bo.gspline_h[c.row];
    double g, g_cos, g_n;
    angular_g(c.type, c.cos_theta, 5.0, g, g_cos, g_n);
    EXPECT_NEAR(g, row_value(gamma, c.cos_theta), 1e-12 * std::fabs(g));
    const double h = 1e-6;
    const double slope = (row_value(gamma, c.cos_theta + h) - row_value(gamma, c.cos_theta - h)) / (2 * h);
    EXPECT_NEAR(g_cos, slope, 1e-6 * std::fmax(1.0, std::fabs(slope)));
    EXPECT_EQ(g_n, 0.0);
  }
}

// Open angles at a carbon blend row 4 with row 5 by the coordination: row 5
// in full at 3.2 or less, row 4 from 3.7, the mean at 3.45. A hydrogen centre
// never blends.
TEST(AngularFunction, CarbonBlendByCoordination) {
  struct Case {
    double n;
    double weight5;  // share of row 5
    double slope;    // d(weight5)/dN
  };
  set_up_model(0.3, {});
  const double phi = bo.coord_switch_factor;
  const Case cases[] = {{2.0, 1.0, 0.0}, {3.2, 1.0, 0.0}, {3.45, 0.5, -phi / 2.0}, {3.7, 0.0, 0.0}, {4.5, 0.0, 0.0}};
  const double c = 0.3;
  const double p4 = row_value(bo.gspline_c[4], c);
  const double p5 = row_value(bo.gspline_c[5], c);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    double g, g_cos, g_n;
    angular_g(1, c, k.n, g, g_cos, g_n);
    EXPECT_NEAR(g, p4 + (p5 - p4) * k.weight5, 1e-12);
    EXPECT_NEAR(g_n, k.slope * (p5 - p4), 1e-12);
    double gh, gh_cos, gh_n, ref, ref_cos, ref_n;
    angular_g(2, c, k.n, gh, gh_cos, gh_n);
    angular_g(2, c, 9.0, ref, ref_cos, ref_n);
    EXPECT_EQ(gh, ref);
    EXPECT_EQ(gh_n, 0.0);
  }
}

// The physical checks run with neutral correction data: P, Pi and T all zero.
// The tetrahedral angle sits on the border cos = -1/3 between the carbon rows
// 3 and 4 (blended to 5), which agree there only to 2e-8 in value and 5e-8 in
// slope; rounding picks either row per angle, so forces in the perfect
// lattice cancel to about 3e-7 eV/A, not to rounding.
TEST(DiamondNeutral, CohesiveEnergyAndBalancedForces) {
  set_up_model(0.3, {});
  const double a = 3.566;
  place_atoms(diamond(2, a), {2 * a, 2 * a, 2 * a});
  const double e = caguts_energy();
  EXPECT_NEAR(e / sim.np, -7.370, 0.001);
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.atom_force[c][i], 0.0, 1e-6);
}

std::vector<Atom> jittered_diamond() {
  std::vector<Atom> atoms = diamond(2, 3.566);
  unsigned long long state = 99;
  for (Atom& atom : atoms)
    for (double* x : {&atom.x, &atom.y, &atom.z}) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      *x += 0.1 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
    }
  return atoms;
}

// A rigid motion changes neither the energy nor the balance of the forces: a
// translation of a distorted periodic diamond (neutral data), and a rotation
// plus translation of a free cluster with every correction active.
TEST(RigidMotion, LeavesEnergyUnchanged) {
  struct Case {
    const char* name;
    std::vector<Atom> atoms;
    double box;
    bool synthetic;
    double rotation[3][3];
    double shift[3];
  };
  const double c = std::cos(0.7);
  const double s = std::sin(0.7);
  const Case cases[] = {
      {"diamond translated", jittered_diamond(), 2 * 3.566, false, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.37, -0.81, 2.9}},
      {"cluster rotated", without_foreign(conjugated_cluster()), 0.0, true, {{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}},
       {1.3, -2.2, 0.4}},
  };
  const SyntheticData data;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    set_up_model(0.3, k.synthetic ? data.texts() : SplineTexts{});
    const std::array<double, 3> box = {k.box, k.box, k.box};
    place_atoms(k.atoms, box);
    const double before = caguts_energy();
    EXPECT_LT(largest_total_force(), 1e-10);
    std::vector<Atom> moved = k.atoms;
    for (Atom& a : moved) {
      const double p[3] = {a.x, a.y, a.z};
      double q[3];
      for (int r = 0; r < 3; ++r) q[r] = k.rotation[r][0] * p[0] + k.rotation[r][1] * p[1] + k.rotation[r][2] * p[2] + k.shift[r];
      a.x = q[0];
      a.y = q[1];
      a.z = q[2];
    }
    place_atoms(moved, box);
    EXPECT_NEAR(caguts_energy(), before, 1e-9 * std::fabs(before));
    EXPECT_LT(largest_total_force(), 1e-10);
  }
}

// Constant-energy dynamics of a 64-atom diamond cell started at 2000 K:
// 1000 steps of 0.2 fs keep the total energy within 1e-4 eV per atom of its
// start. Nearly all of that (about 9.6e-5, falling as dt^2) is the offset of
// the predictor-corrector's first step from exact initial velocities; from
// step 1 on the energy stays within about 1e-5 eV per atom, which a force
// that is not the gradient of the energy would not allow.
TEST(DiamondNeutral, ConstantEnergyRunConservesEnergy) {
  set_up_model(0.3, {});
  const double a = 3.566;
  const EnergyRun run = constant_energy_run(diamond(2, a), {2 * a, 2 * a, 2 * a}, 2000.0, 0.2, 1000);
  EXPECT_LT(run.worst, 1e-4);
  EXPECT_LT(run.worst_after_first, 2e-5);
  // The run must have been hot: a crystal that stayed still would pass trivially.
  EXPECT_GT(run.final_temperature, 500.0);
}

}  // namespace
}  // namespace covmd::testing
