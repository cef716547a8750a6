// read_data: values into the state, folding on read, the type table, the
// capacity messages and the checks of values that later code relies on.
#include "driver/read_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/run_files.h"
#include "core/tests/temp_dir.h"

namespace covmd {
namespace {

// Three complete records, each ended by a newline, so a test adds type lines by plain
// concatenation and the first one becomes record 4. Record 1 holds total_steps, report_interval,
// run_mode and snapshot_interval; record 2 PSEED, skin and target_temperature; record 3
// potential_kind.
const char* const default_input = "100 10 0 20\n0.5 0.3 300.0\n1\n";

// The tests fill this by position, so the order of the members matters. number, z, r and
// atom_class make the atom's line in the first block, and number and v its line in the second.
struct Atom {
  int number;
  int z;
  double r[3];
  int atom_class;
  double v[3];
};

// A coord.d with the given atoms; blocks C, D, E hold atom number k times 0.1, 0.2, 0.3.
std::string coord_text(const std::vector<Atom>& atoms, const std::string& box = "10.0 12.0 14.0",
                       const std::string& times = "7.0 0.5") {
  // Title, count, times and box take one line each when the box is given on one line, so the first
  // atom line is record 5. The record numbers expected in the refusal tests rest on this.
  std::string t = "test title\n" + std::to_string(atoms.size()) + " 0 0 0\n" + times + "\n" + box + "\n";
  // std::to_string writes six decimals. Values with no more decimals than that, such as -0.04,
  // read back as the same double, which is why tests can compare many of them with EXPECT_EQ.
  for (const Atom& a : atoms)
    t += std::to_string(a.number) + " " + std::to_string(a.z) + " " + std::to_string(a.r[0]) + " " +
         std::to_string(a.r[1]) + " " + std::to_string(a.r[2]) + " " + std::to_string(a.atom_class) + "\n";
  for (const Atom& a : atoms)
    t += std::to_string(a.number) + " " + std::to_string(a.v[0]) + " " + std::to_string(a.v[1]) + " " +
         std::to_string(a.v[2]) + "\n";
  for (int block = 1; block <= 3; ++block)
    for (const Atom& a : atoms) {
      // The value depends on atom and block, so a mix-up of either shows: atom 2 gets 0.2, 0.4 and
      // 0.6 in the three blocks, atom 1 gets 0.1, 0.2 and 0.3.
      const std::string d = std::to_string(a.number * 0.1 * block);
      t += std::to_string(a.number) + " " + d + " " + d + " " + d + "\n";
    }
  return t;
}

class ReadDataTest : public ::testing::Test {
 protected:
  // Writes both files and runs the reader on them from a cleared state. A test that loads more
  // than once calls close_run_files() in between, since the files are still open afterwards, also
  // when read_data throws. The ASSERT macros need a void function, and a failed one leaves load
  // only, not the test that called it.
  void load(const std::string& input, const std::string& coord) {
    dir_.write("input.d", input);
    dir_.write("coord.d", coord);
    // Clearing comes before setin() and the reading, so that no value left by an earlier load can
    // satisfy an expectation of this one.
    clear_state();
    setin();
    ASSERT_TRUE(files.input.open(dir_.file("input.d"), "input.d"));
    ASSERT_TRUE(files.coord.open(dir_.file("coord.d"), "coord.d"));
    read_data();
  }

  // The message lines of the fatal stop that loading must end in.
  std::vector<std::string> failure(const std::string& input, const std::string& coord) {
    try {
      load(input, coord);
    } catch (const FatalError& error) {
      return error.lines;
    }
    // Reached only when load returned without a FatalError. The empty result then also fails the
    // caller's comparison; an exception of another type is not caught here and goes on to the test
    // framework.
    ADD_FAILURE() << "no fatal stop";
    return {};
  }

  // Runs after a failed assertion too, and before dir_ is destroyed, so the files are closed while
  // the directory object still exists.
  void TearDown() override { close_run_files(); }

  testing::TempDir dir_;
};

// Atom 2 stands before atom 1 on purpose for the order checks: arrays indexed by atom number and
// lists kept in file order then give different results. The atoms also differ in element and
// class.
const std::vector<Atom> two_atoms = {
    {2, 1, {1.0, -2.0, 3.0}, 1, {0.02, 0.0, -0.04}},
    {1, 6, {-1.0, 2.0, 0.5}, 0, {0.0, 0.01, 0.0}},
};

TEST_F(ReadDataTest, RunControlAndDefaultTypes) {
  load(default_input, coord_text(two_atoms));
  EXPECT_EQ(sim.total_steps, 100);
  EXPECT_EQ(sim.report_interval, 10);
  EXPECT_EQ(sim.run_mode, 0);
  EXPECT_EQ(sim.snapshot_interval, 20);
  EXPECT_DOUBLE_EQ(sim.PSEED, 0.5);
  EXPECT_DOUBLE_EQ(sim.skin, 0.3);
  EXPECT_DOUBLE_EQ(sim.target_temperature, 300.0);
  EXPECT_EQ(sim.potential_kind, 1);
  EXPECT_EQ(sim.type_count, 4);
  EXPECT_EQ(sim.lj_enabled, 0);
  // Types count from 1, so entry 0 is only a filler. Without type lines these four masses are the
  // whole table.
  const double masses[5] = {0, 12.0, 1.0, 28.0, 72.0};
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(sim.type_mass[t], masses[t]);
}

TEST_F(ReadDataTest, AtomsInAnyOrderWithScaledVelocities) {
  load(default_input, coord_text(two_atoms));
  // The title is padded with blanks to 40 characters: 10 of text and 30 blanks.
  EXPECT_EQ(std::string(sim.title), "test title                              ");
  EXPECT_EQ(sim.np, 2);
  EXPECT_EQ(sim.time, 7.0);
  EXPECT_EQ(sim.time_step, 0.5);
  // Half of the squared time step: 0.5 * 0.5 * 0.5 = 0.125, which is exact in binary.
  EXPECT_EQ(sim.half_dt_squared, 0.125);
  EXPECT_EQ(sim.box[1], 12.0);
  // Index 1 is the atom number, not the place in the file: atom 1, carbon, is on the second line
  // and has type 1, while hydrogen has type 2.
  EXPECT_EQ(sim.atom_type[1], 1);
  EXPECT_EQ(sim.atom_type[2], 2);
  EXPECT_EQ(sim.type_population[1], 1);
  EXPECT_EQ(sim.type_population[2], 1);
  EXPECT_EQ(sim.position[0][2], 1.0);
  EXPECT_EQ(sim.position[2][1], 0.5);
  EXPECT_EQ(sim.reference_position[1][2], -2.0);
  EXPECT_EQ(sim.deriv1[0][2], 0.02 * 0.5);  // time_step times the velocity
  EXPECT_EQ(sim.deriv1[2][2], -0.04 * 0.5);
  EXPECT_EQ(sim.deriv1[1][1], 0.01 * 0.5);
  // From atom number * 0.1 * block: atom 2 in block 1 gives 0.2, atom 1 in block 2 gives 0.2, atom
  // 2 in block 3 gives 0.6. None carries the factor 0.5 that the velocities get.
  EXPECT_DOUBLE_EQ(sim.deriv2[0][2], 0.2);  // unscaled
  EXPECT_DOUBLE_EQ(sim.deriv3[1][1], 0.2);
  EXPECT_DOUBLE_EQ(sim.deriv4[2][2], 0.6);
  // Moving and bath lists follow the order of the atom lines.
  EXPECT_EQ(sim.moving_count, 2);
  EXPECT_EQ(sim.moving_atoms[1], 2);
  EXPECT_EQ(sim.moving_atoms[2], 1);
  EXPECT_EQ(sim.bath_count, 1);
  EXPECT_EQ(sim.bath_atoms[1], 2);
}

TEST_F(ReadDataTest, TitleIsTheFirstFortyColumns) {
  std::string coord = coord_text(two_atoms);
  // Only the text before the first newline is replaced, so the records after the title keep their
  // numbers.
  coord.replace(0, coord.find('\n'), "0123456789012345678901234567890123456789 cut off here");
  load(default_input, coord);
  EXPECT_EQ(std::string(sim.title), "0123456789012345678901234567890123456789");
}

TEST_F(ReadDataTest, AtomClassesDecideMovingAndBath) {
  std::vector<Atom> atoms;
  // Class 2 alone keeps an atom out of the moving list, and class 1 alone puts it in the bath
  // list. Classes 3 and -1 show that other values count as moving without a bath.
  const int classes[] = {2, 1, 0, 3, -1, 1};
  for (int k = 0; k < 6; ++k) atoms.push_back({k + 1, 6, {0.0, 0.0, 0.0}, classes[k], {0, 0, 0}});
  load(default_input, coord_text(atoms));
  EXPECT_EQ(sim.moving_count, 5);
  const int moving[] = {2, 3, 4, 5, 6};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(sim.moving_atoms[k + 1], moving[k]);
  EXPECT_EQ(sim.bath_count, 2);
  EXPECT_EQ(sim.bath_atoms[1], 2);
  EXPECT_EQ(sim.bath_atoms[2], 6);
}

TEST_F(ReadDataTest, FoldsOnlyComponentsAboveHalfTheBoxAndOnlyOnce) {
  // The x box length is 10, so the limit is 5 and a fold subtracts 10 once: 6 becomes -4, and 17
  // becomes 7, which is still above 5. The rows keep their order as atoms 1 to 5.
  const struct {
    double x;
    double stored;
  } rows[] = {
      {6.0, 6.0 - 10.0},  // 0.6 box
      {-6.0, -6.0},       // below -box/2: left alone
      {5.0, 5.0},         // exactly box/2
      {17.0, 7.0},        // 1.7 box: folded once, still outside
      {4.999, 4.999},
  };
  std::vector<Atom> atoms;
  int n = 0;
  for (const auto& row : rows) {
    ++n;
    atoms.push_back({n, 6, {row.x, 0.0, 0.0}, 0, {0, 0, 0}});
  }
  // y and z of one atom fold with their own box lengths.
  atoms.push_back({++n, 6, {0.0, 6.5, 7.5}, 0, {0, 0, 0}});
  load(default_input, coord_text(atoms, "10.0 12.0 14.0"));
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(sim.position[0][i], rows[i - 1].stored) << i;
  EXPECT_DOUBLE_EQ(sim.position[1][6], 6.5 - 12.0);
  EXPECT_DOUBLE_EQ(sim.position[2][6], 7.5 - 14.0);
  // The reference is taken after the fold: 6 - 10 = -4, not the 6 of the file.
  EXPECT_DOUBLE_EQ(sim.reference_position[0][1], -4.0);
}

TEST_F(ReadDataTest, TypeLines) {
  // The table starts with four types, so the first new atomic number gets slot 5 and the next slot
  // 6. A line for a number already present overwrites the values of its slot instead of adding
  // one.
  const std::string input = std::string(default_input) +
                            "0 5.0 1.0 1.0\n"      // skipped
                            "-3 5.0 1.0 1.0\n"     // skipped
                            "6 13.0 28.0 3.4\n"    // known: carbon mass 13
                            "18 39.9 120.0 3.4\n"  // new: type 5
                            "1 2.0 10.0 2.5\n"
                            "54 131.3 221.0 4.1\n"  // new: type 6
                            "18 40.0";             // cut short by the end of the file
  std::vector<Atom> atoms = {{1, 6, {0, 0, 0}, 0, {0, 0, 0}},
                             {2, 18, {1, 0, 0}, 0, {0, 0, 0}},
                             {3, 54, {2, 0, 0}, 0, {0, 0, 0}},
                             {4, 6, {3, 0, 0}, 0, {0, 0, 0}}};
  load(input, coord_text(atoms));
  EXPECT_EQ(sim.lj_enabled, 1);
  EXPECT_EQ(sim.type_count, 6);
  EXPECT_EQ(sim.type_mass[1], 13.0);
  EXPECT_EQ(sim.lj_epsilon[1][1], 28.0);
  EXPECT_EQ(sim.type_mass[2], 2.0);
  EXPECT_EQ(sim.type_slot[18], 5);
  EXPECT_EQ(sim.type_number[5], 18);
  EXPECT_EQ(sim.type_mass[5], 39.9);  // the cut-short line changed nothing
  EXPECT_EQ(sim.lj_sigma[5][5], 3.4);
  EXPECT_EQ(sim.type_slot[54], 6);
  EXPECT_EQ(sim.type_number[6], 54);
  EXPECT_EQ(sim.lj_epsilon[6][6], 221.0);
  // Reading fills the diagonal entries of the types named; the mixed pair of types 5 and 6 is
  // still 0 when read_data returns.
  EXPECT_EQ(sim.lj_epsilon[5][6], 0.0);
  EXPECT_EQ(sim.atom_type[2], 5);
  EXPECT_EQ(sim.atom_type[3], 6);
  EXPECT_EQ(sim.type_population[1], 2);
  EXPECT_EQ(sim.type_population[5], 1);
}

// A number of 0 or below skips the line, and only a line that is used switches lj_enabled on.
TEST_F(ReadDataTest, OnlySkippedTypeLinesLeaveLennardJonesOff) {
  load(std::string(default_input) + "0 5.0 1.0 1.0\n-1 1 1 1\n", coord_text(two_atoms));
  EXPECT_EQ(sim.lj_enabled, 0);
  EXPECT_EQ(sim.type_count, 4);
  EXPECT_EQ(sim.type_mass[1], 12.0);
}

TEST_F(ReadDataTest, NinthTypeStopsWithTheCapacityMessage) {
  std::string input = default_input;
  // None of these four numbers is in the starting table, so 4 + 4 = 8 fills it exactly; 86 below
  // is then the ninth type.
  for (int z : {10, 18, 36, 54}) input += std::to_string(z) + " 20.0 1.0 1.0\n";
  load(input, coord_text(two_atoms));  // eight types are fine
  EXPECT_EQ(sim.type_count, 8);
  close_run_files();
  input += "86 222.0 1.0 1.0\n";
  const std::vector<std::string> expected = {" Maximum ntypes of  8 exceeded",
                                             " Change NTYPES in common_n and recompile"};
  EXPECT_EQ(failure(input, coord_text(two_atoms)), expected);
}

TEST_F(ReadDataTest, AtomCapacity) {
  std::vector<Atom> atoms;
  // Odd k gives atomic number 6 and even k gives 1, so types 1 and 2 share all the atoms. The
  // largest x is 0.001 * 7000 = 7, well below half of the box length 100, so nothing folds.
  for (int k = 1; k <= npmax; ++k)
    atoms.push_back({k, 1 + (k % 2) * 5, {0.001 * k, 0.0, 0.0}, k % 3, {0.0, 0.0, 0.0}});
  load(default_input, coord_text(atoms, "100.0 100.0 100.0"));
  EXPECT_EQ(sim.np, npmax);
  EXPECT_EQ(sim.type_population[1] + sim.type_population[2], npmax);
  close_run_files();

  // 7001 is refused before any atom line: the file has none.
  const std::vector<std::string> expected = {" np=  7001 greater than npmax=  7000", " increase npmax and recompile",
                                             " (CMake option COVMD_NPMAX)"};
  // The count and the expected text are written out for npmax 7000; a build with another capacity
  // needs both changed.
  EXPECT_EQ(failure(default_input, "title\n7001\n0.0 0.5\n10 10 10\n"), expected);
}

TEST_F(ReadDataTest, UnknownAtomTypeNamesTheFirstOffendingAtom) {
  // Both 18 and 20 lack a type. Atom 3 stands before atom 2 in the file, so the expected message
  // shows that "first" means file order, not the lowest number.
  std::vector<Atom> atoms = {{1, 6, {0, 0, 0}, 0, {0, 0, 0}},
                             {3, 18, {1, 0, 0}, 0, {0, 0, 0}},
                             {2, 20, {2, 0, 0}, 0, {0, 0, 0}}};
  EXPECT_EQ(failure(default_input, coord_text(atoms)),
            std::vector<std::string>{" unknown atom type for atom  3: atomic number 18 has no type"});
}

// The box record of a tilted cell: the marker 0, the lengths and the tilts,
// over as many lines as they take. Atoms fold by whole lattice vectors into
// fractional coordinates of [-1/2, 1/2]; those inside keep their values.
TEST_F(ReadDataTest, TiltedBoxRecordGivesTheCellAndFoldsByLatticeVectors) {
  // With lengths 10, 12, 14 and tilts 2, 3, 4 the lattice vectors are a = (10, 0, 0), b = (2, 12,
  // 0) and c = (3, 4, 14). Atoms 2 to 5 are images of atom 1, so all five must end at its
  // position.
  const std::vector<Atom> atoms = {
      {1, 6, {1.0, -2.0, 3.0}, 0, {0, 0, 0}},          // inside
      {2, 6, {1.0 + 10.0, -2.0, 3.0}, 0, {0, 0, 0}},   // + a
      {3, 6, {1.0 + 2.0, -2.0 + 12.0, 3.0}, 0, {0, 0, 0}},   // + b
      {4, 6, {1.0 - 3.0, -2.0 - 4.0, 3.0 - 14.0}, 0, {0, 0, 0}},  // - c
      {5, 6, {1.0 + 10.0 + 2.0 - 3.0, -2.0 + 12.0 - 4.0, 3.0 - 14.0}, 0, {0, 0, 0}},  // a + b - c
  };
  // The same cell written in two ways: on one line, and with a comma, line breaks and trailing
  // text.
  for (const char* box : {"0 10.0 12.0 14.0 2.0 3.0 4.0", "0, 10.0 12.0\n14.0\n2.0 3.0 4.0 the rest is ignored"}) {
    load(default_input, coord_text(atoms, box));
    const double lengths[3] = {10.0, 12.0, 14.0};
    const double tilts[3] = {2.0, 3.0, 4.0};
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(sim.box[m], lengths[m]) << box;
      EXPECT_EQ(sim.tilt[m], tilts[m]) << box;
    }
    // Folded atoms may differ from atom 1 by rounding, hence the tolerance. Atom 1 itself needs no
    // fold and is compared exactly below.
    for (int i = 1; i <= 5; ++i)
      for (int m = 0; m < 3; ++m) EXPECT_NEAR(sim.position[m][i], atoms[0].r[m], 1e-12) << box << " atom " << i;
    EXPECT_EQ(sim.position[0][1], 1.0);
    EXPECT_EQ(sim.position[1][1], -2.0);
    close_run_files();
  }
  // An orthorhombic record leaves the tilts 0.
  load(default_input, coord_text(two_atoms));
  for (double t : sim.tilt) EXPECT_EQ(t, 0.0);
}

TEST_F(ReadDataTest, ValuesTheRunCannotUseAreRefused) {
  const std::string good_coord = coord_text(two_atoms);
  std::vector<Atom> repeated = two_atoms;
  repeated[1].number = 2;
  std::string repeated_in_c = good_coord;
  {
    // Block C is the third group of two atom lines after the four header lines.
    const std::string line_1 = "1 0.100000 0.100000 0.100000\n";
    // Atom 1 has 0.1 in block C only, so the search finds that line. It is the second line of the
    // block, because atom 2 comes first, and it becomes a repeat of atom 2.
    repeated_in_c.replace(repeated_in_c.find(line_1), line_1.size(), "2 0.1 0.1 0.1\n");
  }
  // For two atoms and a one-line box, blocks A to E take records 5-6, 7-8, 9-10, 11-12 and 13-14,
  // which gives the expected numbers: a repeat on the second line of block C is record 10, a bad
  // velocity on the first line of block B record 7.
  const struct {
    const char* fault;
    std::string input;
    std::string coord;
    std::vector<const char*> words;  // all must appear in the message
  } rows[] = {
      {"report interval 0", "10 0 0 5\n0.5 0.3 300\n1\n", good_coord, {"input.d", "record 1", "0"}},
      {"snapshot interval -2", "10 5 0 -2\n0.5 0.3 300\n1\n", good_coord, {"input.d", "record 1", "-2"}},
      {"type line above 100", std::string(default_input) + "101 1 1 1\n", good_coord,
       {"input.d", "record 4", "101"}},
      {"np of 0", default_input, "t\n0\n0 0.5\n10 10 10\n", {"coord.d", "record 2", "0"}},
      {"time step of 0", default_input, coord_text(two_atoms, "10 12 14", "0.0 0.0"), {"coord.d", "record 3", "zero"}},
      {"zero box length", default_input, coord_text(two_atoms, "10 0 14"), {"coord.d", "record 4", "y", "0."}},
      {"negative box length", default_input, coord_text(two_atoms, "10 12 -1.5"),
       {"coord.d", "record 4", "z", "-1.5"}},
      {"zero length in a tilted cell", default_input, coord_text(two_atoms, "0 10 0 14 1 2 3"),
       {"coord.d", "record 4", "y", "0."}},
      {"coord.d ends inside a tilted box record", default_input, "t\n1 0 0 0\n0 0.5\n0 10 12 14\n1 2\n",
       {"coord.d", "box record of a tilted cell"}},
      {"atom number 0", default_input, coord_text({two_atoms[0], {0, 6, {0, 0, 0}, 0, {0, 0, 0}}}),
       {"coord.d", "record 6", "atom number 0"}},
      {"atom number above np", default_input, coord_text({two_atoms[0], {3, 6, {0, 0, 0}, 0, {0, 0, 0}}}),
       {"coord.d", "record 6", "atom number 3"}},
      {"atom repeated in block A", default_input, coord_text(repeated), {"coord.d", "record 6", "2", "block A"}},
      {"atom repeated in block C", default_input, repeated_in_c, {"coord.d", "record 10", "2", "block C"}},
      {"atomic number 0", default_input, coord_text({{1, 0, {0, 0, 0}, 0, {0, 0, 0}}}),
       {"coord.d", "record 5", "atomic number 0"}},
      {"atomic number 101", default_input, coord_text({{1, 101, {0, 0, 0}, 0, {0, 0, 0}}}),
       {"coord.d", "record 5", "101"}},
      {"coord.d ends inside block D", default_input, good_coord.substr(0, good_coord.rfind("2 0.4")),
       {"coord.d", "block D"}},
      {"empty coord.d", default_input, "", {"coord.d", "title"}},
      {"input.d without record 3", "10 5 0 5\n0.5 0.3 300\n", good_coord, {"input.d", "record 3"}},
      {"velocity not a number", default_input, [&] {
         std::string c = good_coord;
         c.replace(c.find("2 0.020000"), 10, "2 0.02.0");
         return c;
       }(),
       {"coord.d", "record 7", "0.02.0"}},
  };
  for (const auto& row : rows) {
    const std::vector<std::string> lines = failure(row.input, row.coord);
    // The fatal stop leaves the files open, so they are closed before the next row opens its own.
    close_run_files();
    // The message must be exactly one line. ASSERT ends the test here otherwise, since lines[0]
    // below would not exist for an empty result.
    ASSERT_EQ(lines.size(), 1u) << row.fault;
    for (const char* word : row.words) EXPECT_NE(lines[0].find(word), std::string::npos) << row.fault << ": " << lines[0];
  }
}

}  // namespace
}  // namespace covmd
