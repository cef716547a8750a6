// The periodic-box check and the non-finite guards.
#include "forces/hooks.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/finite_check.h"

namespace covmd {
namespace {

// Each row sets which types are present and a box, then expects check_box to pass or to stop with
// the exact text. A box of exactly twice the reach passes, because the check compares with a
// strict less-than.
TEST(CheckBox, LargestRangeOfThePresentTypes) {
  const struct {
    const char* name;
    std::vector<int> types_present;
    double box[3];
    bool stops;
    const char* sizes;  // the second line of the stop
  } rows[] = {
      {"carbon, box 2 r; the range of absent hydrogen ignored", {1}, {5.0, 5.0, 5.0}, false, ""},
      {"carbon, x short", {1}, {4.99, 5.0, 5.0}, true, " box lengths  4.99  5.  5. A; each must be at least  5. A"},
      {"carbon, y short", {1}, {5.0, 4.99, 5.0}, true, " box lengths  5.  4.99  5. A; each must be at least  5. A"},
      {"carbon, z short", {1}, {5.0, 5.0, 4.99}, true, " box lengths  5.  5.  4.99 A; each must be at least  5. A"},
      {"carbon-silicon cross pair", {1, 3}, {5.9, 6.0, 6.0}, true,
       " box lengths  5.9  6.  6. A; each must be at least  6. A"},
      {"carbon-silicon fits", {1, 3}, {6.0, 6.0, 6.0}, false, ""},
      {"Lennard-Jones type alone", {5}, {8.0, 8.0, 8.0}, false, ""},
      {"Lennard-Jones type short", {5}, {8.0, 7.9, 8.0}, true,
       " box lengths  8.  7.9  8. A; each must be at least  8. A"},
  };
  for (const auto& row : rows) {
    clear_state();
    bo = BondOrderParams{};
    // The reach is sqrt(6.25) = 2.5, so carbon alone needs 5.0 A: 4.99 / 2 = 2.495 falls short and
    // stops.
    bo.list_radius_sq[1][1] = 6.25;  // (2.0 + 0.5)^2
    // A radius of 10 would demand a 20 A box, so every passing row also shows that the absent type
    // is skipped.
    bo.list_radius_sq[2][2] = 100.0;
    // The cross pair reaches 3.0 and needs 6.0 A, more than carbon's own 5.0, so the 5.9 row stops
    // only if mixed pairs are examined.
    bo.list_radius_sq[1][3] = bo.list_radius_sq[3][1] = 9.0;
    // Type 5 lies outside the bond-order table, so its reach of 4.0 comes from the Lennard-Jones
    // table alone and needs 8.0 A.
    sim.lj_list_radius_sq[5][5] = 16.0;
    sim.type_count = 5;
    // One atom per type is enough, since a type is also paired with itself.
    for (int t : row.types_present) sim.type_population[t] = 1;
    for (int c = 0; c < 3; ++c) sim.box[c] = row.box[c];
    if (!row.stops) {
      EXPECT_NO_THROW(check_box()) << row.name;
      continue;
    }
    try {
      check_box();
      ADD_FAILURE() << row.name << ": passed";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.lines,
                (std::vector<std::string>{" *** CHECK_BOX: Periodic box size is too small", row.sizes}))
          << row.name;
    }
  }
}

// With no list radius set the reach is 0, and half of 1e-3 is not below 0.
TEST(CheckBox, EveryPositiveBoxPassesWithoutRanges) {
  clear_state();
  bo = BondOrderParams{};
  sim.type_count = 4;
  sim.type_population[1] = 3;
  for (double& b : sim.box) b = 1e-3;
  EXPECT_NO_THROW(check_box());
}

TEST(FiniteCheck, NamesTheQuantityTheAtomAndThePoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    // Writes the bad value into one place of the global state; a lambda without captures converts
    // to this plain pointer.
    void (*spoil)(double);
    double value;
    // Selects the guard: true for energy and forces, false for positions and their derivatives.
    bool energy_check;
    const char* where;
    // With -1 the message ends after the place and carries no number, as the last row shows.
    int index;
    const char* message;
  } rows[] = {
      {"energy", [](double v) { sim.potential_energy = v; }, nan, true, "step", 12,
       " non-finite potential energy at step 12"},
      {"force", [](double v) { sim.atom_force[2][2] = v; }, -inf, true, "minimiser evaluation", 40,
       " non-finite force on atom 2 at minimiser evaluation 40"},
      {"position", [](double v) { sim.position[0][1] = v; }, inf, false, "step", 0,
       " non-finite position of atom 1 at step 0"},
      {"velocity", [](double v) { sim.deriv1[1][2] = v; }, nan, false, "step", 3,
       " non-finite velocity of atom 2 at step 3"},
      {"second derivative", [](double v) { sim.deriv2[2][1] = v; }, nan, false, "step", 5,
       " non-finite second derivative of atom 1 at step 5"},
      {"third derivative", [](double v) { sim.deriv3[0][2] = v; }, inf, false, "the end of the minimisation", -1,
       " non-finite third derivative of atom 2 at the end of the minimisation"},
  };
  for (const auto& row : rows) {
    clear_state();
    sim.np = 2;
    const auto check = [&] {
      if (row.energy_check)
        check_finite_energy(row.where, row.index);
      else
        check_finite_motion(row.where, row.index);
    };
    // The cleared state has to pass first, so that a later stop can be put down to the spoiled
    // value.
    EXPECT_NO_THROW(check()) << row.name;
    // Values beyond np are never looked at.
    sim.position[0][3] = nan;
    // Atom 3 is the first beyond np = 2. Its bad values stay in place below, where the message
    // must still name atom 1 or 2.
    sim.atom_force[0][3] = nan;
    EXPECT_NO_THROW(check()) << row.name;
    row.spoil(row.value);
    try {
      check();
      ADD_FAILURE() << row.name << ": not caught";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.lines, std::vector<std::string>{row.message}) << row.name;
    }
  }
}

// With enough atoms for several threads the guards still name the first
// quantity in their order and its lowest atom, wherever the threads find them.
TEST(FiniteGuards, SeveralThreadsNameTheFirstAtom) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  clear_state();
  sim.np = 3000;
  sim.atom_force[1][2999] = nan;
  // Atom 1500 has to win over 2999 although they differ in component: the lowest atom counts,
  // across all three components.
  sim.atom_force[0][1500] = -std::numeric_limits<double>::infinity();
  sim.deriv3[0][5] = nan;  // an earlier atom, but a later quantity
  sim.deriv1[2][2900] = nan;
  sim.deriv1[1][1200] = nan;
  omp_set_num_threads(4);
  // Returns the lines of the stop, or an empty list when nothing was thrown, so a missed value
  // shows up as a failed comparison.
  const auto message = [](auto check) {
    try {
      check();
    } catch (const FatalError& error) {
      return error.lines;
    }
    return std::vector<std::string>{};
  };
  EXPECT_EQ(message([] { check_finite_energy("step", 7); }),
            std::vector<std::string>{" non-finite force on atom 1500 at step 7"});
  // The velocity is examined before the third derivative, so atom 1200 is named and not atom 5.
  EXPECT_EQ(message([] { check_finite_motion("step", 7); }),
            std::vector<std::string>{" non-finite velocity of atom 1200 at step 7"});
  // The thread count outlasts the test, so it is set to one for whatever runs next in this
  // process.
  omp_set_num_threads(1);
}

}  // namespace
}  // namespace covmd
