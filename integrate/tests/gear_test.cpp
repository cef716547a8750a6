// Predictor-corrector: folding, exact trajectories, a harmonic oscillator
// against its analytic solution, fixed atoms, the skin test, setr2, and the
// same steps on several threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/common_n.h"
#include "core/periodic.h"
#include "integrate/gear.h"

namespace covmd {
namespace {

// A state with `count` atoms of type `type` in a cubic box, all moving
// (class 0) unless made fixed later.
void make_system(int count, double box, double dt, int type = 1) {
  clear_state();
  setin();
  setpc();
  sim.np = count;
  for (int c = 0; c < 3; ++c) sim.box[c] = box;
  sim.time_step = dt;
  sim.half_dt_squared = dt * dt / 2.0;
  sim.skin = 0.3;
  sim.moving_count = 0;
  for (int i = 1; i <= count; ++i) {
    sim.atom_type[i] = type;
    sim.moving_atoms[++sim.moving_count] = i;
  }
}

// Makes atom i fixed: class 2 and out of the moving list.
void fix_atom(int i) {
  sim.atom_class[i] = 2;
  int kept = 0;
  for (int k = 1; k <= sim.moving_count; ++k)
    if (sim.moving_atoms[k] != i) sim.moving_atoms[++kept] = sim.moving_atoms[k];
  sim.moving_count = kept;
}

void copy_reference() {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.reference_position[c][i] = sim.position[c][i];
}

void clear_forces() {
  for (auto& row : sim.atom_force)
    for (double& f : row) f = 0.0;
}

// One dynamics step with the force of `force` at the predicted positions.
template <class Force>
void step(Force force) {
  cpred();
  clear_forces();
  force();
  ccorr();
}

TEST(Fold, HalfBoxEdges) {
  struct Row {
    const char* name;
    double x_in_boxes;
    double expected_in_boxes;
  };
  const Row rows[] = {
      {"just past +half folds to the far side", 0.51, -0.49},
      {"exactly +half rounds away from zero", 0.5, -0.5},
      {"exactly -half rounds away from zero", -0.5, 0.5},
      {"just inside -half stays", -0.49, -0.49},
      {"inside stays", 0.3, 0.3},
      {"several boxes away", 2.7, -0.3},
      {"several boxes away, negative", -3.2, -0.2},
  };
  for (double box : {10.0, 3.7}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_NEAR(fold(row.x_in_boxes * box, box), row.expected_in_boxes * box, 1e-12 * box);
    }
  }
  // The exact halves are exact.
  EXPECT_EQ(fold(5.0, 10.0), -5.0);
  EXPECT_EQ(fold(-5.0, 10.0), 5.0);
}

TEST(Gear, CoefficientsOfTheCorrector) {
  setpc();
  EXPECT_EQ(sim.gear_c0, 0.16666666666666666);
  EXPECT_EQ(sim.gear_c1, 0.8333333333333334);
  EXPECT_EQ(sim.gear_c3, 0.3333333333333333);
}

TEST(Gear, PredictorIsExactForACubicTrajectory) {
  // x(t) = a0 + a1 t + a2 t^2 + a3 t^3 and its scaled derivatives, one step on.
  const double a0 = 0.3, a1 = -0.02, a2 = 0.004, a3 = -0.0005, dt = 0.7;
  make_system(1, 100.0, dt);
  for (int c = 0; c < 3; ++c) {
    const double t0 = 1.0 + c;
    sim.position[c][1] = a0 + a1 * t0 + a2 * t0 * t0 + a3 * t0 * t0 * t0;
    sim.deriv1[c][1] = dt * (a1 + 2 * a2 * t0 + 3 * a3 * t0 * t0);
    sim.deriv2[c][1] = dt * dt / 2 * (2 * a2 + 6 * a3 * t0);
    sim.deriv3[c][1] = dt * dt * dt / 6 * (6 * a3);
  }
  pred();
  for (int c = 0; c < 3; ++c) {
    const double t = 1.0 + c + dt;
    EXPECT_NEAR(sim.position[c][1], a0 + a1 * t + a2 * t * t + a3 * t * t * t, 1e-14);
    EXPECT_NEAR(sim.deriv1[c][1], dt * (a1 + 2 * a2 * t + 3 * a3 * t * t), 1e-14);
    EXPECT_NEAR(sim.deriv2[c][1], dt * dt / 2 * (2 * a2 + 6 * a3 * t), 1e-14);
    EXPECT_NEAR(sim.deriv3[c][1], dt * dt * dt / 6 * (6 * a3), 1e-16);
  }
}

TEST(Gear, FreeFlightMovesByStepsTimesVelocityAndFolds) {
  const double dt = 0.5, box = 10.0;
  const double v[3] = {0.37, -0.21, 0.05};  // A/fs
  make_system(1, box, dt);
  sim.skin = 100.0;
  for (int c = 0; c < 3; ++c) sim.deriv1[c][1] = dt * v[c];
  const int n = 100;
  for (int k = 0; k < n; ++k) step([] {});
  for (int c = 0; c < 3; ++c) {
    // 18.5 A in x crosses the box twice; the folded answer is unique.
    EXPECT_NEAR(sim.position[c][1], fold(n * dt * v[c], box), 1e-11);
    EXPECT_EQ(sim.deriv1[c][1], dt * v[c]);
    EXPECT_EQ(sim.deriv2[c][1], 0.0);
    EXPECT_EQ(sim.deriv3[c][1], 0.0);
  }
  EXPECT_NEAR(sim.time, n * dt, 1e-12);
  EXPECT_NEAR(sim.run_time, n * dt, 1e-12);
}

// In a tilted cell the atom is folded by lattice vectors into fractional
// coordinates of [-1/2, 1/2]: its unfolded path less a whole lattice vector.
TEST(Gear, FreeFlightInATiltedCellFoldsByLatticeVectors) {
  const double dt = 0.5, box = 10.0;
  const double v[3] = {0.37, -0.21, 0.15};
  make_system(1, box, dt);
  sim.skin = 100.0;
  sim.tilt[0] = 3.0;   // b = (3, 10, 0)
  sim.tilt[1] = -4.0;  // c = (-4, 2.5, 10)
  sim.tilt[2] = 2.5;
  for (int c = 0; c < 3; ++c) sim.deriv1[c][1] = dt * v[c];
  const TiltedImage cell;
  const int n = 100;
  for (int k = 0; k < n; ++k) {
    step([] {});
    double s[3];
    cell.fractional(sim.position[0][1], sim.position[1][1], sim.position[2][1], s);
    for (int m = 0; m < 3; ++m) ASSERT_LE(std::fabs(s[m]), 0.5 + 1e-12) << "step " << k;
  }
  double moved[3];
  cell.fractional(n * dt * v[0] - sim.position[0][1], n * dt * v[1] - sim.position[1][1],
                  n * dt * v[2] - sim.position[2][1], moved);
  for (int m = 0; m < 3; ++m) {
    EXPECT_NEAR(moved[m], std::round(moved[m]), 1e-11) << m;
    EXPECT_EQ(sim.deriv1[m][1], dt * v[m]);
  }
  EXPECT_NE(std::round(moved[1]), 0.0);  // the path crossed a face of b
}

TEST(Gear, ConstantForceFromSetr2IsIntegratedExactly) {
  const double dt = 0.25;
  const double force[3] = {0.5, -1.5, 0.0};  // eV/A on a carbon atom
  make_system(1, 1000.0, dt);
  sim.skin = 1000.0;
  auto apply = [&] {
    for (int c = 0; c < 3; ++c) sim.atom_force[c][1] = force[c];
  };
  apply();
  setr2();
  const int n = 40;
  for (int k = 0; k < n; ++k) step(apply);
  const double t = n * dt;
  for (int c = 0; c < 3; ++c) {
    const double a = force[c] / (12.0 * sim.energy_unit);  // A/fs^2
    EXPECT_NEAR(sim.position[c][1], 0.5 * a * t * t, 1e-13);
    EXPECT_NEAR(sim.deriv1[c][1] / dt, a * t, 1e-14);
    EXPECT_NEAR(sim.deriv3[c][1], 0.0, 1e-18);
  }
}

struct OscillatorErrors {
  double energy;    // largest relative energy deviation
  double position;  // largest deviation from the cosine, relative to the amplitude
};

// One carbon atom on a spring F = -k x in each direction, started at rest at
// amplitude x0 (so d3 = 0 is the exact start), run for 500 fs (about ten periods).
OscillatorErrors run_oscillator(double dt) {
  const double k = 20.0, m = 12.0, x0[3] = {0.4, -0.25, 0.1};
  make_system(1, 100.0, dt);
  sim.skin = 100.0;
  for (int c = 0; c < 3; ++c) sim.position[c][1] = x0[c];
  auto spring = [&] {
    for (int c = 0; c < 3; ++c) sim.atom_force[c][1] = -k * sim.position[c][1];
  };
  spring();
  setr2();
  const double eu = sim.energy_unit;
  const double omega = std::sqrt(k / (m * eu));  // 1/fs; period about 50 fs
  auto energy = [&] {
    double e = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double v = sim.deriv1[c][1] / dt;
      const double x = sim.position[c][1];
      e += 0.5 * m * v * v * eu + 0.5 * k * x * x;
    }
    return e;
  };
  const double e0 = energy();
  OscillatorErrors worst{0.0, 0.0};
  const int n = static_cast<int>(500.0 / dt);
  for (int s = 1; s <= n; ++s) {
    step(spring);
    worst.energy = std::fmax(worst.energy, std::fabs(energy() - e0) / e0);
    for (int c = 0; c < 3; ++c) {
      const double exact = x0[c] * std::cos(omega * s * dt);
      worst.position = std::fmax(worst.position, std::fabs(sim.position[c][1] - exact) / std::fabs(x0[c]));
    }
  }
  return worst;
}

TEST(Gear, HarmonicOscillatorMatchesCosineToFourthOrder) {
  // omega dt = 0.063 at dt = 0.5 fs.
  const OscillatorErrors coarse = run_oscillator(0.5);
  const OscillatorErrors fine = run_oscillator(0.25);
  EXPECT_LT(coarse.energy, 5e-5);
  EXPECT_LT(coarse.position, 1e-4);
  EXPECT_LT(fine.energy, 5e-6);
  // Halving the step divides the trajectory error by about 2^4.
  EXPECT_GT(coarse.position / fine.position, 12.0);
}

TEST(Gear, FixedAtomNeverMovesButTriggersTheSkinTest) {
  make_system(2, 20.0, 1.0);
  sim.skin = 0.4;
  fix_atom(1);
  for (int c = 0; c < 3; ++c) {
    sim.position[c][1] = 1.0 + c;
    sim.deriv1[c][1] = 0.3;  // given a velocity, still never moves
    sim.deriv2[c][1] = 0.1;
  }
  copy_reference();
  for (int k = 0; k < 5; ++k)
    step([] {
      for (int c = 0; c < 3; ++c) sim.atom_force[c][1] = 50.0;
    });
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(sim.position[c][1], 1.0 + c);
    EXPECT_EQ(sim.deriv1[c][1], 0.3);
    EXPECT_EQ(sim.deriv2[c][1], 0.1);
    EXPECT_EQ(sim.deriv3[c][1], 0.0);
  }
  EXPECT_EQ(sim.list_rebuild_flag, 2);

  // The only displaced atom is the fixed one: the lists must still be rebuilt.
  sim.reference_position[0][1] = 1.0 - 0.25;
  sim.position[1][2] = 0.07;
  ccorr();
  EXPECT_EQ(sim.list_rebuild_flag, 1);
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(sim.reference_position[c][i], sim.position[c][i]);
}

TEST(Gear, SkinTestThresholdAndMinimumImage) {
  // Skin 1: rebuild once some atom has moved strictly more than 0.5 A.
  struct Row {
    const char* name;
    double reference[3];
    double position[3];
    int expected_flag;
  };
  const Row rows[] = {
      {"no move", {1, 2, 3}, {1, 2, 3}, 2},
      {"exactly half the skin along x", {0, 0, 0}, {0.5, 0, 0}, 2},
      {"exactly half the skin along -y", {0, 0.25, 0}, {0, -0.25, 0}, 2},
      {"just over half the skin", {0, 0, 0}, {0.5000001, 0, 0}, 1},
      {"over half the skin along z", {0, 0, 0}, {0, 0, -0.6}, 1},
      {"across the boundary is a short move", {4.8, 0, 0}, {-4.8, 0, 0}, 2},
      {"across the boundary, long enough", {4.7, 0, 0}, {-4.7, 0, 0}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    make_system(3, 10.0, 1.0);
    sim.skin = 1.0;
    sim.list_rebuild_flag = 0;
    // Atoms 1 and 3 stay put; atom 2 has the move of the row.
    for (int c = 0; c < 3; ++c) {
      sim.position[c][1] = sim.reference_position[c][1] = -1.0;
      sim.position[c][3] = sim.reference_position[c][3] = 2.0;
      sim.reference_position[c][2] = row.reference[c];
      sim.position[c][2] = row.position[c];
    }
    ccorr();  // zero force and derivatives: the corrector moves nothing
    EXPECT_EQ(sim.list_rebuild_flag, row.expected_flag);
    const double expected_reference = row.expected_flag == 1 ? row.position[0] : row.reference[0];
    EXPECT_EQ(sim.reference_position[0][2], expected_reference);
  }
}

// In a tilted cell the move is the tilted minimum image: a jump by a lattice
// vector is no move, while the same jump by a box length along y is one (it
// is not a lattice vector there).
TEST(Gear, SkinTestInATiltedCellTakesItsMinimumImage) {
  struct Row {
    const char* name;
    double position[3];  // of atom 2, which was at the origin at the last rebuild
    int expected_flag;
  };
  const Row rows[] = {
      {"by b, a lattice vector", {3.0 + 0.1, 10.0, 0.0}, 2},
      {"by c minus a", {-4.0 - 10.0, 2.5, 10.0 + 0.2}, 2},
      {"by b_y along y, not a lattice vector", {0.0, 10.0, 0.0}, 1},
      {"over half the skin after b", {3.6, 10.0, 0.0}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    make_system(2, 10.0, 1.0);
    sim.tilt[0] = 3.0;
    sim.tilt[1] = -4.0;
    sim.tilt[2] = 2.5;
    sim.skin = 1.0;
    for (int c = 0; c < 3; ++c) {
      sim.position[c][1] = sim.reference_position[c][1] = -1.0;
      sim.reference_position[c][2] = 0.0;
      sim.position[c][2] = row.position[c];
    }
    sim.moving_count = 0;  // nothing moves: the skin test alone
    skin_check();
    EXPECT_EQ(sim.list_rebuild_flag, row.expected_flag);
  }
}

TEST(Gear, Setr2Rules) {
  const double dt = 0.5;
  auto setup = [&] {
    make_system(3, 50.0, dt);
    sim.atom_type[3] = 2;  // hydrogen, mass 1
    fix_atom(2);
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= 3; ++i) sim.atom_force[c][i] = 0.1 * (c + 1) * i;
  };

  // All moving second derivatives zero: filled from the forces.
  setup();
  setr2();
  for (int c = 0; c < 3; ++c) {
    const double a1 = sim.atom_force[c][1] / (12.0 * sim.energy_unit);
    const double a3 = sim.atom_force[c][3] / (1.0 * sim.energy_unit);
    EXPECT_NEAR(sim.deriv2[c][1], dt * dt / 2 * a1, 1e-16);
    EXPECT_NEAR(sim.deriv2[c][3], dt * dt / 2 * a3, 1e-16);
    EXPECT_EQ(sim.deriv2[c][2], 0.0) << "a fixed atom gets no acceleration";
  }

  // A non-zero second derivative on a fixed atom does not count.
  setup();
  sim.deriv2[1][2] = 0.7;
  setr2();
  EXPECT_NE(sim.deriv2[0][1], 0.0);
  EXPECT_EQ(sim.deriv2[1][2], 0.7);

  // One non-zero component on one moving atom: everything stays as read.
  setup();
  sim.deriv2[2][3] = 1e-9;
  setr2();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.deriv2[c][1], 0.0);
  EXPECT_EQ(sim.deriv2[2][3], 1e-9);

  // No moving atom: nothing.
  setup();
  fix_atom(1);
  fix_atom(3);
  setr2();
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(sim.deriv2[c][i], 0.0);
}

TEST(Gear, StaticAndMinimisationModesChangeNothing) {
  for (int mode : {6, 8}) {
    SCOPED_TRACE(mode);
    make_system(1, 10.0, 0.5);
    sim.run_mode = mode;
    sim.time = 3.0;
    sim.list_rebuild_flag = 7;
    sim.deriv1[0][1] = 0.2;
    sim.atom_force[1][1] = 5.0;
    sim.reference_position[0][1] = 3.0;  // would trigger a rebuild
    cpred();
    ccorr();
    EXPECT_EQ(sim.position[0][1], 0.0);
    EXPECT_EQ(sim.deriv1[0][1], 0.2);
    EXPECT_EQ(sim.deriv2[1][1], 0.0);
    EXPECT_EQ(sim.time, 3.0);
    EXPECT_EQ(sim.run_time, 0.0);
    EXPECT_EQ(sim.list_rebuild_flag, 7);
  }
}

TEST(Gear, TimeAdvancesWithoutMovingAtoms) {
  make_system(2, 10.0, 0.5);
  fix_atom(1);
  fix_atom(2);
  sim.list_rebuild_flag = 7;
  sim.reference_position[0][1] = 3.0;
  for (int k = 0; k < 4; ++k) {
    cpred();
    ccorr();
  }
  EXPECT_EQ(sim.time, 2.0);
  EXPECT_EQ(sim.run_time, 2.0);
  EXPECT_EQ(sim.list_rebuild_flag, 7) << "no corrector, so no skin test, without moving atoms";
}

// Steps of 3000 atoms (enough for the threaded loops), some fixed and some
// within a step of the box faces, under a spring force, with a skin that
// asks for rebuilds now and then: positions, derivatives, reference positions
// and the rebuild flag after every step are the one-thread bits on 4 threads.
std::vector<unsigned char> steps_on(int threads) {
  const int count = 3000;
  make_system(count, 30.0, 0.5);
  sim.skin = 0.02;
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> inside(-15.0, 15.0);
  std::uniform_real_distribution<double> small(-0.004, 0.004);
  for (int i = 1; i <= count; ++i)
    for (int c = 0; c < 3; ++c) {
      sim.position[c][i] = i % 7 == 0 ? (c == 0 ? 14.999 : -14.998) : inside(random);
      sim.deriv1[c][i] = small(random);
      sim.deriv2[c][i] = small(random) / 10.0;
      sim.deriv3[c][i] = small(random) / 100.0;
    }
  for (int i = 5; i <= count; i += 97) fix_atom(i);
  copy_reference();
  omp_set_num_threads(threads);
  std::vector<unsigned char> bytes;
  const auto add = [&bytes](const void* p, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + size);
  };
  int rebuilds = 0;
  for (int k = 0; k < 12; ++k) {
    step([] {
      for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = -0.3 * sim.position[c][i];
    });
    rebuilds += sim.list_rebuild_flag == 1;
    for (const AtomVector* v : {&sim.position, &sim.deriv1, &sim.deriv2, &sim.deriv3, &sim.reference_position})
      add(v, sizeof *v);
    add(&sim.list_rebuild_flag, sizeof sim.list_rebuild_flag);
  }
  omp_set_num_threads(1);
  EXPECT_GT(rebuilds, 0);
  EXPECT_LT(rebuilds, 12);
  return bytes;
}

TEST(Gear, StepsOnSeveralThreadsAreTheOneThreadBits) {
  const std::vector<unsigned char> one = steps_on(1);
  EXPECT_TRUE(steps_on(4) == one);
}

}  // namespace
}  // namespace covmd
