// Thermostats: constants, the Langevin draws and forces, force coupling and
// rescaling, zeroing, the isokinetic constraint, the dispatch by run mode, and
// a Langevin bath that must reach its temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "integrate/gear.h"
#include "integrate/random.h"
#include "integrate/thermostats.h"

namespace covmd {
namespace {

constexpr double dt = 0.5;

// `count` atoms, all moving; the first `bath` of them form the heat bath.
// Types alternate carbon / hydrogen so that masses differ.
void make_system(int count, int bath, double target = 300.0) {
  clear_state();
  setin();
  setpc();
  sim.np = count;
  sim.time_step = dt;
  sim.half_dt_squared = dt * dt / 2.0;
  sim.target_temperature = target;
  for (int c = 0; c < 3; ++c) sim.box[c] = 50.0;
  for (int i = 1; i <= count; ++i) {
    sim.atom_type[i] = i % 2 == 1 ? 1 : 2;
    sim.moving_atoms[++sim.moving_count] = i;
    if (i <= bath) {
      sim.atom_class[i] = 1;
      sim.bath_atoms[++sim.bath_count] = i;
    }
  }
  setgle();
}

double mass(int i) { return sim.type_mass[sim.atom_type[i]]; }

// Random-force slot s = c n + b of the n bath atoms: component c of bath atom b.
double& random_slot(int s) {
  const int n = sim.bath_count;
  return sim.random_force[(s - 1) / n][sim.bath_atoms[(s - 1) % n + 1]];
}

// Kinetic temperature of the bath atoms in K, from equipartition.
double bath_temperature() {
  double s = 0.0;
  for (int b = 1; b <= sim.bath_count; ++b) {
    const int i = sim.bath_atoms[b];
    for (int c = 0; c < 3; ++c) s += mass(i) * sim.deriv1[c][i] * sim.deriv1[c][i];
  }
  const double kT = s / (sim.time_step * sim.time_step) / (3.0 * sim.bath_count);  // amu A^2/fs^2
  return kT * sim.energy_unit * sim.kelvin_per_ev;
}

// Irregular velocities on every atom, then the bath scaled to `kelvin`.
void set_velocities(double kelvin) {
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) sim.deriv1[c][i] = dt * 0.01 * std::sin(1.3 * i + 2.1 * c + 0.4);
  const double scale = std::sqrt(kelvin / bath_temperature());
  for (int b = 1; b <= sim.bath_count; ++b)
    for (int c = 0; c < 3; ++c) sim.deriv1[c][sim.bath_atoms[b]] *= scale;
}

void set_forces() {
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = 0.5 * std::cos(0.7 * i - 1.9 * c);
}

std::vector<double> snapshot(const AtomVector& v) {
  std::vector<double> out;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) out.push_back(v[c][i]);
  return out;
}

double force_dot_velocity() {
  double s = 0.0;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) s += sim.atom_force[c][i] * sim.deriv1[c][i];
  return s;
}

// The generator state after `draws` numbers from `seed`.
std::pair<double, double> state_after(double seed, int draws) {
  const double high = sim.rng_state_high, low = sim.rng_state_low;
  setrn(seed);
  for (int k = 0; k < draws; ++k) rannum();
  std::pair<double, double> result{sim.rng_state_high, sim.rng_state_low};
  sim.rng_state_high = high;
  sim.rng_state_low = low;
  return result;
}

TEST(Setgle, ConstantsOfTheBath) {
  make_system(4, 3, 300.0);
  EXPECT_DOUBLE_EQ(sim.bath_frequency, 0.2919506871562958);
  // gamma = pi omega / 6 per fs, carried in force units per (amu A)
  EXPECT_DOUBLE_EQ(sim.friction_factor * dt / sim.energy_unit, 0.15286502233011848);
  EXPECT_DOUBLE_EQ(sim.bath_kT * sim.energy_unit * sim.kelvin_per_ev, 300.0);
  EXPECT_DOUBLE_EQ(sim.bath_dof_dt2, 3.0 * 3 * dt * dt);
  EXPECT_DOUBLE_EQ(sim.langevin_sigma * sim.langevin_sigma,
                   2.0 * sim.bath_kT * sim.energy_unit * sim.friction_factor);
  EXPECT_DOUBLE_EQ(sim.two_pi, 2.0 * std::acos(-1.0));
}

TEST(Langevin, UniformDrawsPerStepByBathSize) {
  struct Row {
    int bath;
    int draws;
  };
  // 3N components: pairs of (u1, cos u2, sin u3), plus (u1, cos u2) for an odd count.
  const Row rows[] = {{0, 0}, {1, 5}, {2, 9}, {3, 14}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bath);
    make_system(4, row.bath);
    set_velocities(300.0);
    set_forces();
    setrn(0.5);
    const auto forces = snapshot(sim.atom_force);
    gleq();
    EXPECT_EQ(sim.gauss_half_count, 3 * row.bath / 2);
    const auto expected = state_after(0.5, row.draws);
    EXPECT_EQ(sim.rng_state_high, expected.first);
    EXPECT_EQ(sim.rng_state_low, expected.second);
    // Only the bath atoms feel the bath.
    const auto after = snapshot(sim.atom_force);
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= 4; ++i) {
        const bool same = after[c * 4 + i - 1] == forces[c * 4 + i - 1];
        EXPECT_EQ(same, i > row.bath) << "atom " << i << " component " << c;
      }
  }
}

// The slots from the uniform numbers: pairs (u1; cosine from u2, sine from
// u3) into slots k and k + h, then, for an odd count, (u1; cosine from u2)
// into the last; slot s is component (s - 1) / n of bath atom (s - 1) % n + 1,
// the components of all bath atoms x first, then y, then z. One bath atom has
// a pair and an odd component; two have three pairs and none.
TEST(Langevin, SlotsAndForcesOfTheBathAtoms) {
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const int np = n + 1;
    make_system(np, n);
    set_velocities(450.0);
    set_forces();
    const auto force_before = snapshot(sim.atom_force);
    setrn(0.0);
    double u[9];
    for (double& x : u) x = rannum();
    setrn(0.0);
    gleq();

    const double sigma = sim.langevin_sigma;
    const double two_pi = 2.0 * std::acos(-1.0);
    const int components = 3 * n;
    const int h = components / 2;
    double slots[7] = {};
    for (int k = 1; k <= h; ++k) {
      const double rho = std::sqrt(-2.0 * std::log(u[3 * k - 3]));
      slots[k] = std::cos(two_pi * u[3 * k - 2]) * rho * sigma;
      slots[k + h] = std::sin(two_pi * u[3 * k - 1]) * rho * sigma;
    }
    if (2 * h != components)
      slots[components] = std::cos(two_pi * u[3 * h + 1]) * std::sqrt(-2.0 * std::log(u[3 * h])) * sigma;
    for (int s = 1; s <= components; ++s) EXPECT_DOUBLE_EQ(random_slot(s), slots[s]) << "slot " << s;

    for (int b = 1; b <= n; ++b)
      for (int c = 0; c < 3; ++c) {
        const double m = mass(b);
        const double friction = sim.friction_factor * m * sim.deriv1[c][b];
        EXPECT_NEAR(sim.atom_force[c][b], force_before[c * np + b - 1] - friction - std::sqrt(m) * slots[c * n + b],
                    1e-13)
            << "bath atom " << b << " component " << c;
      }
  }
}

// A first uniform number below 1e-6 draws no Gaussian numbers: the slots keep
// last step's values. One bath atom has a pair (slots 1, 2), from the first
// number on, and an odd component (slot 3), from the fourth on once the pair
// is drawn. The generator is put that many steps before the state X of the
// number, whose draw is (X >> 24) / 2^24: 0 and 16 / 2^24 = 9.5e-7 lie below
// 1e-6, 17 / 2^24 = 1.01e-6 does not.
TEST(Langevin, PairWithTinyFirstDrawKeepsLastValues) {
  constexpr std::uint64_t a = 34522712143931ULL;
  constexpr std::uint64_t mask48 = (std::uint64_t{1} << 48) - 1;
  std::uint64_t inverse = a;
  for (int k = 0; k < 6; ++k) inverse *= 2 - a * inverse;  // Newton's iteration mod 2^64
  struct Row {
    const char* name;
    int number;          // 1: the pair's first, 4: the odd component's first
    std::uint64_t high;  // X >> 24 of that number
    bool kept;
  };
  const Row rows[] = {
      {"pair, draw 0", 1, 0, true},
      {"pair, draw 9.5e-7", 1, 16, true},
      {"pair, draw 1.01e-6", 1, 17, false},
      {"odd component, draw 9.5e-7", 4, 16, true},
      {"odd component, draw 1.01e-6", 4, 17, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::uint64_t before = row.high << 24 | 1;
    for (int k = 0; k < row.number; ++k) before = before * inverse & mask48;
    make_system(1, 1);
    const double last[4] = {0.0, 7.0, 8.0, 9.0};
    for (int s = 1; s <= 3; ++s) random_slot(s) = last[s];
    setrn(0.0);
    const double high = static_cast<double>(before >> 24), low = static_cast<double>(before & 0xffffff);
    sim.rng_state_high = high;
    sim.rng_state_low = low;
    // The numbers from that state on, and the state after the ones gleq must draw.
    const bool pair_kept = row.number == 1 && row.kept;
    const bool odd_kept = row.number == 4 && row.kept;
    const int draws = (pair_kept ? 1 : 3) + (odd_kept ? 1 : 2);
    double u[5];
    double after_high = 0.0, after_low = 0.0;
    for (int k = 0; k < 5; ++k) {
      u[k] = rannum();
      if (k + 1 == draws) {
        after_high = sim.rng_state_high;
        after_low = sim.rng_state_low;
      }
    }
    ASSERT_EQ(u[row.number - 1], static_cast<double>(row.high) / 16777216.0);
    sim.rng_state_high = high;
    sim.rng_state_low = low;
    gleq();

    EXPECT_EQ(random_slot(1) == last[1], pair_kept);
    EXPECT_EQ(random_slot(2) == last[2], pair_kept);
    EXPECT_EQ(random_slot(3) == last[3], odd_kept);
    // After a pair not drawn the odd component takes the second and third numbers.
    if (pair_kept) {
      EXPECT_DOUBLE_EQ(random_slot(3),
                       std::cos(2.0 * std::acos(-1.0) * u[2]) * std::sqrt(-2.0 * std::log(u[1])) * sim.langevin_sigma);
    }
    EXPECT_EQ(sim.rng_state_high, after_high);
    EXPECT_EQ(sim.rng_state_low, after_low);
  }
}

TEST(WeakCouplingAndRescaling, RescalingFrom600To300) {
  make_system(5, 3, 300.0);
  sim.run_mode = 5;
  set_velocities(600.0);
  sim.deriv2[0][1] = 0.125;
  const auto before = snapshot(sim.deriv1);
  bere();
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= 5; ++i) {
      const double factor = i <= 3 ? std::sqrt(0.5) : 1.0;
      EXPECT_NEAR(sim.deriv1[c][i], before[c * 5 + i - 1] * factor, 1e-15);
    }
  EXPECT_NEAR(bath_temperature(), 300.0, 1e-9);
  EXPECT_EQ(sim.deriv2[0][1], 0.125);
}

TEST(WeakCouplingAndRescaling, ForceCouplingPullsTowardsTarget) {
  struct Row {
    const char* name;
    double bath_kelvin;
    double f_over_friction;  // T0 / T - 1
  };
  const Row rows[] = {
      {"at the target nothing changes", 300.0, 0.0},
      {"twice too hot: friction against the velocity", 600.0, -0.5},
      {"twice too cold: push along the velocity", 150.0, 1.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    make_system(4, 2, 300.0);
    sim.run_mode = 1;
    set_velocities(row.bath_kelvin);
    set_forces();
    const auto before = snapshot(sim.atom_force);
    bere();
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= 4; ++i) {
        const double change = i <= 2 ? mass(i) * row.f_over_friction * sim.friction_factor * sim.deriv1[c][i] : 0.0;
        EXPECT_NEAR(sim.atom_force[c][i], before[c * 4 + i - 1] + change, 1e-12);
      }
  }
}

TEST(WeakCouplingAndRescaling, NoBathKineticEnergyStops) {
  for (int mode : {1, 5}) {
    for (int bath : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", bath " << bath);
      make_system(3, bath);
      sim.run_mode = mode;
      for (int c = 0; c < 3; ++c) sim.deriv1[c][3] = 0.01;  // a non-bath atom moves
      try {
        bere();
        ADD_FAILURE() << "no error";
      } catch (const FatalError& error) {
        EXPECT_EQ(error.lines, std::vector<std::string>{" T=0, Reset Thermostat to other than 1"});
      }
    }
  }
}

TEST(Zero, ClearsEveryVelocityOnly) {
  make_system(3, 1);
  set_velocities(300.0);
  sim.atom_class[3] = 2;  // fixed atoms too
  sim.deriv2[1][3] = 0.5;
  sim.position[2][2] = 1.5;
  zero();
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(sim.deriv1[c][i], 0.0);
  EXPECT_EQ(sim.deriv2[1][3], 0.5);
  EXPECT_EQ(sim.position[2][2], 1.5);
}

TEST(Hoover, ForcesNoLongerChangeKineticEnergy) {
  make_system(6, 2);
  set_velocities(300.0);
  set_forces();
  const double scale = std::fabs(force_dot_velocity());
  ASSERT_GT(scale, 1e-4);
  hoov();
  EXPECT_NEAR(force_dot_velocity(), 0.0, 1e-15 * 100 * scale);
}

// The constraint force is -xi m v with one xi for every atom: it acts along
// each atom's momentum, so carbon and hydrogen atoms moving alike feel
// forces in the ratio of their masses.
TEST(Hoover, ConstraintForceIsAlongEachMomentumWithOneFactor) {
  make_system(6, 2);  // carbon and hydrogen alternate
  set_velocities(300.0);
  set_forces();
  const auto before = snapshot(sim.atom_force);
  hoov();
  const double xi = (before[0] - sim.atom_force[0][1]) / (mass(1) * sim.deriv1[0][1]);
  ASSERT_GT(std::fabs(xi), 1e-3);
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= 6; ++i)
      EXPECT_NEAR(before[c * 6 + i - 1] - sim.atom_force[c][i], xi * mass(i) * sim.deriv1[c][i], 1e-15)
          << "atom " << i << " component " << c;
}

TEST(Hoover, AtRestForcesStayAsTheyAre) {
  make_system(3, 0);
  set_forces();
  const auto before = snapshot(sim.atom_force);
  hoov();
  EXPECT_EQ(snapshot(sim.atom_force), before);
}

TEST(Thermos, DispatchByRunMode) {
  struct Row {
    int mode;
    void (*routine)();  // the thermostat the mode calls; nullptr: none
    bool forces_change;
    bool velocities_change;
    bool draws;
  };
  const Row rows[] = {
      {-1, gleq, true, false, true},      {1, bere, true, false, false},     {2, zero, false, true, false},
      {3, hoov, true, false, false},      {0, nullptr, false, false, false}, {5, nullptr, false, false, false},
      {6, nullptr, false, false, false},  {8, nullptr, false, false, false},
  };
  const auto start = [](int mode) {
    make_system(4, 2, 300.0);
    sim.run_mode = mode;
    set_velocities(500.0);
    set_forces();
    setrn(0.5);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    // What the mode's own routine makes of the state, called directly.
    start(row.mode);
    if (row.routine != nullptr) row.routine();
    const auto routine_forces = snapshot(sim.atom_force);
    const auto routine_velocities = snapshot(sim.deriv1);
    const double routine_rng = sim.rng_state_high;

    start(row.mode);
    const auto forces = snapshot(sim.atom_force);
    const auto velocities = snapshot(sim.deriv1);
    thermos();
    EXPECT_EQ(snapshot(sim.atom_force) != forces, row.forces_change);
    EXPECT_EQ(snapshot(sim.deriv1) != velocities, row.velocities_change);
    EXPECT_EQ(sim.rng_state_high != state_after(0.5, 0).first, row.draws);
    EXPECT_EQ(snapshot(sim.atom_force), routine_forces);
    EXPECT_EQ(snapshot(sim.deriv1), routine_velocities);
    EXPECT_EQ(sim.rng_state_high, routine_rng);
  }
}

TEST(Langevin, FreeAtomsReachTheBathTemperature) {
  // 300 free carbon atoms, all in the bath, started at rest. The step of
  // 0.25 fs keeps the integrator's own cooling of the bath near 1 %.
  const int count = 300;
  const double step = 0.25;
  const double target = 300.0;
  clear_state();
  setin();
  setpc();
  sim.np = count;
  sim.time_step = step;
  sim.half_dt_squared = step * step / 2.0;
  sim.target_temperature = target;
  sim.skin = 0.5;
  sim.run_mode = -1;
  for (int c = 0; c < 3; ++c) sim.box[c] = 200.0;
  for (int i = 1; i <= count; ++i) {
    sim.atom_type[i] = 1;
    sim.atom_class[i] = 1;
    sim.moving_atoms[++sim.moving_count] = i;
    sim.bath_atoms[++sim.bath_count] = i;
    for (int c = 0; c < 3; ++c) sim.position[c][i] = -90.0 + 0.6 * i + 10.0 * c;
  }
  setgle();
  sim.PSEED = 0.318;
  setran();

  const int steps = 4000;
  double sum = 0.0;
  for (int s = 1; s <= steps; ++s) {
    cpred();
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i <= count; ++i) sim.atom_force[c][i] = 0.0;
    thermos();
    ccorr();
    if (s > steps / 2) sum += bath_temperature();
  }
  const double mean = sum / (steps / 2);
  EXPECT_NEAR(mean, target, 0.03 * target) << "mean bath temperature " << mean;
}

}  // namespace
}  // namespace covmd
