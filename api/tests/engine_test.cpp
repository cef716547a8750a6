// The engine's life: fatal conditions of the models as exceptions with the
// program's message, the engine usable after them, one engine per process,
// and no allocation per evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/tests/systems.h"
#include "bondorder/neighbor_list.h"
#include "core/common_n.h"
#include "core/tests/temp_dir.h"
#include "lj/tests/allocation_counter.h"
#include "tools/build/builders.h"

namespace {

using covmd::api::Engine;
using covmd::api::EngineError;
using covmd::api::SystemSpec;
using covmd::testing::TempDir;
using namespace covmd::api::testing;

// Runs the work and returns the text of its EngineError, so that a test can compare messages
// exactly. Exceptions of other types pass through and fail the test.
std::string message_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const EngineError& error) {
    return error.what();
  }
  // A distinct text makes a missing exception show up as a mismatch in the comparison.
  return "(no error)";
}

// Each test gets its own directory of spline files, so a test may overwrite one without affecting
// the others.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { write_splines(splines); }
  SystemSpec diamond_spec() const { return spec_of(diamond(), splines.path().string()); }
  TempDir splines;
};

// One fault in an otherwise valid system: spoil changes a fresh specification and message is the
// full text expected from the constructor.
struct SetUpCase {
  const char* name;
  std::function<void(SystemSpec&)> spoil;
  std::string message;
};

TEST_F(EngineTest, SetUpFaultsCarryTheProgramsMessage) {
  const std::vector<SetUpCase> cases = {
      {"too many atoms",
       [](SystemSpec& s) {
         // One atom more than the capacity, with a matching number of positions, so that the atom
         // count is the only fault.
         s.atomic_numbers.assign(covmd::npmax + 1, 6);
         s.positions.assign(3 * (covmd::npmax + 1), 0.0);
       },
       "np=  " + std::to_string(covmd::npmax + 1) + " greater than npmax=  " + std::to_string(covmd::npmax) +
           "\nincrease npmax and recompile\n(CMake option COVMD_NPMAX)"},
      {"unknown element", [](SystemSpec& s) { s.atomic_numbers[2] = 8; },
       "unknown atom type for atom  3: atomic number 8 has no type"},
      {"missing spline directory", [](SystemSpec& s) { s.spline_dir = "/nonexistent"; },
       "cannot open /nonexistent/inter3d_iv_new.d"},
      {"copies of a thin cell beyond npmax", [](SystemSpec& s) { s.box = {1e-3, 7.134, 7.134}; },
       "the cell is too thin for the interaction range of 2.300000 A: its 4600 x 1 x 1 copies would hold 294400 "
       "atoms, more than the atom capacity npmax = " +
           std::to_string(covmd::npmax) + " (CMake option COVMD_NPMAX)"},
      {"too many types",
       [](SystemSpec& s) {
         // Five new elements on top of the four fixed ones make nine types, one more than the
         // eight allowed.
         for (int z : {10, 11, 12, 13, 15}) s.lj.push_back({z, 20.0, 50.0, 3.0});
       },
       "Maximum ntypes of  8 exceeded\nChange NTYPES in common_n and recompile"},
      {"type line value not finite", [](SystemSpec& s) { s.lj.push_back({18, 39.9, 120.0, std::nan("")}); },
       "the type line of atomic number 18 has a mass, epsilon or sigma that is not finite"},
  };
  // The cases run one after another in the same process, so they also show that a failed
  // constructor gives up its claim: otherwise the next case would report an existing engine.
  for (const SetUpCase& c : cases) {
    SystemSpec spec = diamond_spec();
    c.spoil(spec);
    EXPECT_EQ(message_of([&] { Engine engine(spec); }), c.message) << c.name;
  }
  // A bad spline file names itself.
  splines.write("inter3dtors.d", "1\n1 1\n");
  EXPECT_NE(message_of([&] { Engine engine(diamond_spec()); }).find("inter3dtors.d"), std::string::npos);
}

// Each fault is followed by a normal evaluation whose energy must equal the first one exactly,
// which shows that nothing of the failed call is left in the shared state.
TEST_F(EngineTest, StaysUsableAfterAFaultInAnEvaluation) {
  // 4096 carbon atoms: in the diamond lattice 16384 list entries; pressed to
  // a = 3.0 A the twelve second neighbours come within the list radius too.
  if (16 * 4096 <= covmd::nlmax) GTEST_SKIP() << "the list holds 16 entries for each of 4096 atoms";
  // Eight cubic cells of eight atoms along each axis give 8 * 8 * 8 * 8 = 4096 atoms.
  const auto crystal = covmd::tools::build_crystal(covmd::tools::Lattice::diamond, 6, 3.567, 8, 8, 8, 0.0);
  SystemSpec spec = spec_of({crystal, {}}, splines.path().string());
  Engine engine(spec);
  engine.compute(spec.positions, spec.box, true);
  const double energy = engine.energy();

  // Positions and box are scaled alike. Second neighbours lie at a / sqrt(2): about 2.52 A at
  // 3.567 and 2.12 A at 3.0, on either side of the 2.3 A list radius.
  auto scaled = [&](double f) {
    std::vector<double> r = spec.positions;
    for (double& x : r) x *= f;
    return r;
  };
  std::vector<double> coincident = spec.positions;
  // Values 3 to 5 belong to the second atom, which is placed exactly on the first.
  for (int m = 0; m < 3; ++m) coincident[3 + m] = coincident[m];
  const std::array<double, 3> pressed_box = {8 * 3.0, 8 * 3.0, 8 * 3.0};

  EXPECT_EQ(message_of([&] { engine.compute(scaled(3.0 / 3.567), pressed_box, false); }),
            "kend exceeds nlmax\ni,j,np =  3751 155 4096\nincrease nlmax and recompile\n(CMake option COVMD_NLMAX)");
  EXPECT_THROW(engine.energy(), EngineError);
  engine.compute(spec.positions, spec.box, true);
  EXPECT_EQ(engine.energy(), energy);

  EXPECT_EQ(message_of([&] { engine.compute(coincident, spec.box, false); }), "atoms 1 and 2 coincide");
  engine.compute(spec.positions, spec.box, false);
  EXPECT_EQ(engine.energy(), energy);

  // Two copies of a 4 A thin cell would need 8192 atoms.
  if (2 * 4096 > covmd::npmax) {
    // A width of 4 A is below twice the range of 2.3 A, so ceil(4.6 / 4.0) = 2 copies are needed
    // along x.
    EXPECT_NE(message_of([&] { engine.compute(spec.positions, {4.0, 28.536, 28.536}, false); })
                  .find("copies would hold 8192 atoms, more than the atom capacity npmax"),
              std::string::npos);
    engine.compute(spec.positions, spec.box, false);
    EXPECT_EQ(engine.energy(), energy);
  }
}

// A call refused on its arguments must not leave the results of the call before.
TEST_F(EngineTest, ARefusedCallLeavesNoResults) {
  const SystemSpec spec = diamond_spec();
  std::vector<double> not_finite = spec.positions;
  // Index 4 is the y coordinate of the second atom.
  not_finite[4] = std::nan("");
  const std::vector<double> one_atom_short(spec.positions.begin(), spec.positions.end() - 3);
  struct Case {
    const char* name;
    std::vector<double> positions;
    std::array<double, 3> box;
  };
  const Case cases[] = {
      {"a position not finite", not_finite, spec.box},
      {"one atom short", one_atom_short, spec.box},
      {"a box length of zero", spec.positions, {0.0, spec.box[1], spec.box[2]}},
  };
  Engine engine(spec);
  engine.compute(spec.positions, spec.box, true);
  const double energy = engine.energy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(engine.compute(c.positions, c.box, true), EngineError);
    EXPECT_THROW(engine.energy(), EngineError);
    EXPECT_THROW(engine.virial(), EngineError);
    // A good evaluation with the virial precedes each new case, so there are results for the next
    // refused call to wipe out.
    engine.compute(spec.positions, spec.box, true);
    EXPECT_EQ(engine.energy(), energy);
  }
}

// Covers both sides of the rule: a second engine is refused while the first lives, and one made
// after the first is destroyed gives the identical energy.
TEST_F(EngineTest, OneEnginePerProcess) {
  const SystemSpec spec = diamond_spec();
  double first_energy = 0.0;
  {
    Engine first(spec);
    EXPECT_EQ(message_of([&] { Engine second(spec); }),
              "a covmd engine already exists in this process; only one can exist at a time");
    // The first engine must still work after the refused attempt, which must not have touched its
    // state or its claim.
    first.compute(spec.positions, spec.box, false);
    first_energy = first.energy();
  }
  Engine next(spec);
  next.compute(spec.positions, spec.box, false);
  EXPECT_EQ(next.energy(), first_energy);
}

TEST_F(EngineTest, OfEnginesConstructedAtOnceOneIsMade) {
  const SystemSpec spec = diamond_spec();
  constexpr int callers = 8;
  // The first latch lets the threads try the constructor at nearly the same moment; the second
  // keeps the winner alive until all have tried. Without it a late caller could succeed after the
  // winner was destroyed.
  std::latch start(callers);
  std::latch tried(callers);
  std::atomic<int> made{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        Engine engine(spec);
        ++made;
        tried.arrive_and_wait();  // alive until every caller has tried
      } catch (const EngineError&) {
        ++refused;
        // A refused caller only counts itself and goes on, since it holds nothing that must
        // outlive the others.
        tried.count_down();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(refused.load(), callers - 1);
}

TEST_F(EngineTest, ASecondEngineReadsOnlyItsOwnSplineData) {
  // Results the spline data of one engine gave must not come back in the next
  // engine of the process, which reads other data for the same system: its
  // first evaluation is its tenth. In a perfect crystal every bond asks the
  // correction splines the same question.
  TempDir neutral;
  covmd::testing::write_neutral_splines(neutral);
  const System perfect{covmd::tools::build_crystal(covmd::tools::Lattice::diamond, 6, 3.567, 2, 2, 2, 0.0), {}};
  SystemSpec spec = spec_of(perfect, splines.path().string());
  // Slot 0 keeps the energy with the fixture's spline data and slot 1 that with the neutral data;
  // the four engines alternate between them.
  double energies[2] = {};
  for (int k = 0; k < 4; ++k) {
    spec.spline_dir = (k % 2 == 0 ? splines : neutral).path().string();
    Engine engine(spec);
    engine.compute(spec.positions, spec.box, false);
    const double first = engine.energy();
    // Nine more evaluations make ten in all, and the comparison below is exact.
    for (int again = 0; again < 9; ++again) engine.compute(spec.positions, spec.box, false);
    EXPECT_EQ(first, engine.energy()) << "engine " << k;
    energies[k % 2] = first;
  }
  // The two data sets must give different energies, or stale spline data would go unnoticed by the
  // comparisons above.
  EXPECT_NE(energies[0], energies[1]);
}

// Buffers are created and a first evaluation made before the count is read, so only the repeated
// calls are measured.
TEST_F(EngineTest, EvaluationsAllocateNothing) {
  const SystemSpec spec = diamond_spec();
  Engine engine(spec);
  std::vector<double> r = spec.positions;
  std::vector<double> forces(r.size());
  std::vector<double> energies(engine.size());
  engine.compute(r, spec.box, true);
  const long before = allocation_count();
  for (int k = 0; k < 3; ++k) {
    // The skin is 0.3 A, so 0.2 A exceeds the half of 0.15 A.
    r[0] += 0.2;  // beyond half the skin: the lists are rebuilt
    std::array<double, 3> box = spec.box;
    // The first pass adds 0 and keeps the cell; the next two change it, so rebuilds from moved
    // atoms and from a new cell are both covered.
    box[1] += 0.01 * k;
    // The virial is on, off and on again over the three passes.
    engine.compute(r, box, k != 1);
    engine.copy_forces(forces);
    engine.copy_energies(energies);
  }
  EXPECT_EQ(allocation_count(), before);
}

}  // namespace
