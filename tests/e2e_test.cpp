// End-to-end runs of covmd. Every run happens in <tmp>/run with the five
// neutral spline files in <tmp>/md/Spline, as a user's run directory would be.
//
// Most runs use germanium atoms with the tight-binding model selected: that
// model acts only on types 1 to 3 and no type line switches the Lennard-Jones
// term on, so no force acts and every number in the output follows from the
// input by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_directory.h"

namespace {

using covmd::testing::lines_of;
using covmd::testing::RunDirectory;
using Result = covmd::testing::RunResult;

// Runs the built covmd program in fresh run directories and compares its exit status, screen text
// and files with results known beforehand, mostly character for character. Each test writes
// input.d and coord.d, calls run, and reads back what the run left. A completed run replaces
// coord.d with its final state, so a second run in the same directory continues the first. Several
// tests derive their coord.d from two_germanium by replacing or cutting text. A failed run must
// leave coord.d as it was, since it is the state to restart from.
const std::string covmd = "'" COVMD_BINARY "'";

// input.d of a germanium run: steps, report interval, mode, snapshot interval.
std::string input(int steps, int report, int mode, int snapshot, const std::string& type_lines = "") {
  // The second line begins with the random seed, 0.5, and ends with the temperature, 300 K; the 2
  // below it selects the tight-binding model. Lines in type_lines define further atom types.
  return std::to_string(steps) + " " + std::to_string(report) + " " + std::to_string(mode) + " " +
         std::to_string(snapshot) + "\n0.5 0.5 300.0\n2\n" + type_lines;
}

// Two germanium atoms in a 10 A box: atom 1 moves along x at 0.02 A/fs and
// crosses the box face during the run; atom 2 is fixed but has a velocity.
const char* const two_germanium =
    "free flight\n"
    "2\n"
    "100.0 0.5\n"
    "10.0 10.0 10.0\n"
    "2 32 -1.0 2.0 3.0 2\n"
    "1 32 4.985 0.0 0.0 0\n"
    "1 0.02 0 0\n"
    "2 0 0.01 0\n"
    "1 0 0 0\n2 0 0 0\n"
    "1 0 0 0\n2 0 0 0\n"
    "1 0 0 0\n2 0 0 0\n";

// The run header of the two-germanium runs; "TOTAL STEPS= " shows the
// steps of input.d even in a minimisation.
std::string run_header(const char* steps_and_interval) {
  // The title is padded to 40 characters. The header has eight lines, and callers pass both
  // numbers already padded to their column widths.
  return std::string("*CLASSICAL DYNAMICS SIMULATION OF free flight                             \n"
                     "\n"
                     "TOTAL STEPS= ") +
         steps_and_interval +
         " STEPS\n"
         "\n"
         "UNITS OF LENGTH, MASS, TIME AND ENERGY: 1 A  1 AMU  1 fs 103.6434 eV\n"
         "\n"
         "LANGEVIN PARAMETERS:      300.000 k PSEED=  0.622649\n"
         "\n";
}

// After the eight lines of run_header, these two put the report of step 0 at index 10 of output.d,
// where later tests start reading.
const char* const column_header =
    "  STEP    ENERGY(eV)   P ENERGY(eV)    T      TSTEP(fs) TIME(fs)\n"
    "\n";

// Each step moves atom 1 by 0.02 * 0.5 = 0.01 A. After two steps x = 4.985 + 0.02 = 5.005, which
// wraps to -4.995 in the 10 A box; after four steps it is -4.975. Atom 2 keeps its place, and its
// velocity is written back unchanged.
TEST(EndToEnd, FreeFlightWritesEveryFileInItsLayout) {
  RunDirectory run;
  run.write("input.d", input(4, 2, 0, 2));
  run.write("coord.d", two_germanium);
  const Result result = run.run(covmd);
  ASSERT_EQ(result.status, 0) << result.out;

  // Kinetic energy counts the fixed atom; the temperature divides by one moving atom.
  EXPECT_EQ(run.read("output.d"), run_header("     4 DATA WRITTEN EVERY    2") + column_header +
                                      "     0    0.93279102    0.00000000 14432.764    0.500    0.000\n"
                                      "     2    0.93279102    0.00000000 14432.764    0.500    1.000\n"
                                      "     4    0.93279102    0.00000000 14432.764    0.500    2.000\n");
  // The screen shows the report lines without their last two columns. For one moving atom
  // 14432.764 K means 1.5 k T = 1.8656 eV; the energy column holds half of that, so it is an
  // energy per atom over both atoms.
  EXPECT_EQ(result.out,
            "     0    0.93279102    0.00000000 14432.764\n"
            "     2    0.93279102    0.00000000 14432.764\n"
            "     4    0.93279102    0.00000000 14432.764\n");

  const std::string frame_head =
      "free flight                             \n"
      "     2     3     0     0\n";
  // Snapshots come after steps 2 and 4, with none for step 0. Their time continues from the 100 fs
  // of coord.d, giving 101 and 102, while output.d counts from 0.
  EXPECT_EQ(run.read("xmol.d"),
            frame_head +
                "   0.10100000000E+03   0.50000000000E+00\n"
                "   0.10000000000E+02   0.10000000000E+02   0.10000000000E+02\n"
                "    1   32  -0.49950000000E+01   0.00000000000E+00   0.00000000000E+00\n"
                "    2   32  -0.10000000000E+01   0.20000000000E+01   0.30000000000E+01\n" +
                frame_head +
                "   0.10200000000E+03   0.50000000000E+00\n"
                "   0.10000000000E+02   0.10000000000E+02   0.10000000000E+02\n"
                "    1   32  -0.49750000000E+01   0.00000000000E+00   0.00000000000E+00\n"
                "    2   32  -0.10000000000E+01   0.20000000000E+01   0.30000000000E+01\n");
  // One line for each atom at each of the two snapshots.
  EXPECT_EQ(run.read("pair_energy.d"), "  1 4  0.\n  2 4  0.\n  1 4  0.\n  2 4  0.\n");

  const std::vector<std::string> coord = lines_of(run.read("coord.d"));
  // Four head lines, two atom lines, four blocks of two lines beginning with the velocities, and
  // the generator state: 4 + 2 + 8 + 1 = 15. Atoms are written in index order, although the input
  // lists atom 2 first.
  ASSERT_EQ(coord.size(), 15u);
  const std::vector<std::string> expected_head = {
      "free flight                             ",
      "     2     0     0     0",
      "   0.10200000000E+03   0.50000000000E+00",
      "   0.10000000000E+02   0.10000000000E+02   0.10000000000E+02",
      "    1   32  -0.49750000000E+01   0.00000000000E+00   0.00000000000E+00  0",
      "    2   32  -0.10000000000E+01   0.20000000000E+01   0.30000000000E+01  2",
      "    1   0.20000000000E-01   0.00000000000E+00   0.00000000000E+00",
      "    2   0.00000000000E+00   0.10000000000E-01   0.00000000000E+00",
      "    1   0.00000000000E+00   0.00000000000E+00   0.00000000000E+00",
  };
  for (std::size_t k = 0; k < expected_head.size(); ++k) EXPECT_EQ(coord[k], expected_head[k]) << k;
  EXPECT_EQ(coord[14].size(), 60u);  // the generator-state record: four I15
  EXPECT_FALSE(run.exists("coord.d.tmp"));
  // The spectrum files are created even though the carbon model has no atom to act on here, and
  // they stay empty.
  for (const char* name : {"eigenvectors.d", "eigenenergies.d", "dos.d", "ldos.d"}) {
    EXPECT_TRUE(run.exists(name)) << name;
    EXPECT_EQ(run.read(name), "") << name;
  }
}

TEST(EndToEnd, ZeroStepsReportsStepZeroAndRewritesTheInputState) {
  RunDirectory run;
  run.write("input.d", input(0, 1, 0, 1));
  run.write("coord.d", two_germanium);
  const Result result = run.run(covmd);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(lines_of(run.read("output.d")).back(), "     0    0.93279102    0.00000000 14432.764    0.500    0.000");
  EXPECT_EQ(lines_of(run.read("output.d"))[2], "TOTAL STEPS=      0 DATA WRITTEN EVERY    1 STEPS");
  EXPECT_EQ(run.read("xmol.d"), "");
  const std::vector<std::string> coord = lines_of(run.read("coord.d"));
  ASSERT_EQ(coord.size(), 15u);
  EXPECT_EQ(coord[2], "   0.10000000000E+03   0.50000000000E+00");
  EXPECT_EQ(coord[4], "    1   32   0.49850000000E+01   0.00000000000E+00   0.00000000000E+00  0");
  EXPECT_EQ(coord[6], "    1   0.20000000000E-01   0.00000000000E+00   0.00000000000E+00");
}

// Mode 8 counts through the steps without moving an atom. Energy and temperature still come from
// the input velocities, while the time stays 0 in the reports and 100 in xmol.d and coord.d.
TEST(EndToEnd, StaticModeKeepsPositionsAndTime) {
  RunDirectory run;
  run.write("input.d", input(6, 3, 8, 2));
  run.write("coord.d", two_germanium);
  const Result result = run.run(covmd);
  ASSERT_EQ(result.status, 0) << result.out;
  const std::vector<std::string> output = lines_of(run.read("output.d"));
  // Ten header lines and the reports of steps 0, 3 and 6.
  ASSERT_EQ(output.size(), 13u);
  EXPECT_EQ(output[10], "     0    0.93279102    0.00000000 14432.764    0.500    0.000");
  EXPECT_EQ(output[11], "     3    0.93279102    0.00000000 14432.764    0.500    0.000");
  EXPECT_EQ(output[12], "     6    0.93279102    0.00000000 14432.764    0.500    0.000");
  const std::vector<std::string> xmol = lines_of(run.read("xmol.d"));
  ASSERT_EQ(xmol.size(), 18u);  // snapshots after steps 2, 4 and 6
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(xmol[6 * s + 2], "   0.10000000000E+03   0.50000000000E+00");
    EXPECT_EQ(xmol[6 * s + 4], "    1   32   0.49850000000E+01   0.00000000000E+00   0.00000000000E+00");
  }
  EXPECT_EQ(lines_of(run.read("coord.d"))[2], "   0.10000000000E+03   0.50000000000E+00");
}

// Neither interval divides 25, so the last step adds no report and no snapshot. Reports come at 0,
// 7, 14 and 21, snapshots at 10 and 20, which is 100 + 10 * 0.5 = 105 fs and then 110 fs.
TEST(EndToEnd, SnapshotsAndReportsFollowTheStepNumber) {
  RunDirectory run;
  run.write("input.d", input(25, 7, 0, 10));
  run.write("coord.d", two_germanium);
  const Result result = run.run(covmd);
  ASSERT_EQ(result.status, 0) << result.out;
  std::vector<std::string> steps;
  const std::vector<std::string> output = lines_of(run.read("output.d"));
  for (std::size_t k = 10; k < output.size(); ++k) steps.push_back(output[k].substr(0, 6));
  EXPECT_EQ(steps, (std::vector<std::string>{"     0", "     7", "    14", "    21"}));
  EXPECT_EQ(lines_of(result.out).size(), 4u);  // (25 + 15) / 30 = 1: every report reaches the screen
  const std::vector<std::string> xmol = lines_of(run.read("xmol.d"));
  ASSERT_EQ(xmol.size(), 12u);
  EXPECT_EQ(xmol[2], "   0.10500000000E+03   0.50000000000E+00");
  EXPECT_EQ(xmol[8], "   0.11000000000E+03   0.50000000000E+00");
}

// Numbers of a coord.d, the generator-state line apart.
std::vector<double> numbers_of(const std::vector<std::string>& lines) {
  std::vector<double> values;
  // Starts after the title and ends before the last line. Comparing k + 1 with the size, instead
  // of k with size - 1, keeps the unsigned size of an empty list from wrapping round.
  for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    for (double v; in >> v;) values.push_back(v);
  }
  return values;
}

TEST(EndToEnd, ContinuedLangevinRunContinuesTheRandomSequence) {
  // One germanium atom in the heat bath, moving under Langevin forces.
  const std::string coord =
      "bath\n1\n0.0 1.0\n20.0 20.0 20.0\n"
      "1 32 0.5 -0.5 1.0 1\n"
      "1 0.01 -0.02 0.005\n"
      "1 0 0 0\n1 0 0 0\n1 0 0 0\n";
  RunDirectory whole;
  whole.write("input.d", input(4, 1, -1, 1));
  whole.write("coord.d", coord);
  ASSERT_EQ(whole.run(covmd).status, 0);

  RunDirectory halves;
  halves.write("input.d", input(2, 1, -1, 1));
  halves.write("coord.d", coord);
  ASSERT_EQ(halves.run(covmd).status, 0);
  // Taken before the second run overwrites coord.d; the fresh-generator check below starts from
  // this same state.
  const std::string after_first_half = halves.read("coord.d");
  const Result second = halves.run(covmd);
  ASSERT_EQ(second.status, 0);
  // The message proves that the state line was read and not merely skipped.
  EXPECT_NE(second.out.find(" Random number generator read"), std::string::npos) << second.out;

  const std::vector<std::string> a = lines_of(whole.read("coord.d"));
  const std::vector<std::string> b = lines_of(halves.read("coord.d"));
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.back(), b.back());  // the same generator state
  // The continued run starts from values rounded to 11 digits, so the two
  // trajectories may part in the last digit, but no further.
  const std::vector<double> x = numbers_of(a);
  const std::vector<double> y = numbers_of(b);
  ASSERT_EQ(x.size(), y.size());
  // Gaps are taken relative to the value, so that positions and small derivatives weigh alike; the
  // 1e-15 keeps a value of 0 from causing a division by 0.
  double largest_gap = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k)
    largest_gap = std::fmax(largest_gap, std::fabs(x[k] - y[k]) / (std::fabs(x[k]) + 1e-15));
  EXPECT_LT(largest_gap, 1e-9);

  // The same second half started from a fresh generator lands elsewhere.
  RunDirectory fresh;
  fresh.write("input.d", input(2, 1, -1, 1));
  std::string without_state = after_first_half;
  // Cuts off the generator line. The search starts in front of the final newline, so it finds the
  // one that ends the line above, and the + 1 keeps that newline: of two lines "a" and "b", "a"
  // remains complete.
  without_state.erase(without_state.rfind('\n', without_state.size() - 2) + 1);
  fresh.write("coord.d", without_state);
  ASSERT_EQ(fresh.run(covmd).status, 0);
  const std::vector<double> z = numbers_of(lines_of(fresh.read("coord.d")));
  double fresh_gap = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k)
    fresh_gap = std::fmax(fresh_gap, std::fabs(x[k] - z[k]) / (std::fabs(x[k]) + 1e-15));
  // Guards the comparison above: if the random numbers had no visible effect, a lost generator
  // state would go unnoticed.
  EXPECT_GT(fresh_gap, 1e-6);
}

TEST(EndToEnd, MinimisationEndsWithTheMinimumEnergyLine) {
  RunDirectory run;
  run.write("input.d", input(100, 10, 6, 10));
  std::string coord = two_germanium;
  // The last number of each atom line becomes 1, replacing 2 here and 0 below. The lengths 19 and
  // 20 must equal those of the searched texts, or characters would be left over or lost.
  coord.replace(coord.find("2 32 -1.0 2.0 3.0 2"), 19, "2 32 -1.0 2.0 3.0 1");
  coord.replace(coord.find("1 32 4.985 0.0 0.0 0"), 20, "1 32 4.985 0.0 0.0 1");
  run.write("coord.d", coord);
  const Result result = run.run(covmd);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(lines_of(result.out).back(), " minimum energy=   0.");
  // Header only: no column header and no report in a minimisation.
  EXPECT_EQ(run.read("output.d"), run_header("   100 DATA WRITTEN EVERY   10"));
  EXPECT_EQ(run.read("xmol.d"), "");
  const std::vector<std::string> written = lines_of(run.read("coord.d"));
  ASSERT_EQ(written.size(), 15u);
  // No force acts, so the start is already a minimum and atom 1 keeps x = 4.985.
  EXPECT_EQ(written[4], "    1   32   0.49850000000E+01   0.00000000000E+00   0.00000000000E+00  1");
}

TEST(EndToEnd, BoxCheckAgainstTheRangesOfThePresentTypes) {
  // Carbon in the bond-order model: list radius cut-off + skin = 2.0 + 0.5 A.
  // Argon: Lennard-Jones list radius 2.5 sigma + skin = 2.5 * 3.4 + 0.5 = 9 A.
  const std::string carbon_input = "2 1 0 1\n0.5 0.5 300.0\n1\n";
  const std::string argon_input = input(2, 1, 0, 1, "18 39.948 120.0 3.4\n");
  const struct {
    const char* name;
    std::string input;
    const char* atom;
    const char* box;
    bool stops;
  } rows[] = {
      {"carbon, box of 2 r", carbon_input, "1 6 0 0 0 0", "5.0 5.0 5.0", false},
      {"carbon, z short", carbon_input, "1 6 0 0 0 0", "5.0 5.0 4.99", true},
      {"argon fits", argon_input, "1 18 0 0 0 0", "18.1 18.1 18.1", false},
      {"argon, y short", argon_input, "1 18 0 0 0 0", "18.1 17.9 18.1", true},
      {"argon range, but only germanium present", argon_input, "1 32 0 0 0 0", "4.0 4.0 4.0", false},
  };
  for (const auto& row : rows) {
    RunDirectory run;
    run.write("input.d", row.input);
    const std::string coord =
        std::string("box\n1\n0.0 1.0\n") + row.box + "\n" + row.atom + "\n1 0 0 0\n1 0 0 0\n1 0 0 0\n1 0 0 0\n";
    run.write("coord.d", coord);
    const Result result = run.run(covmd);
    if (!row.stops) {
      EXPECT_EQ(result.status, 0) << row.name << ": " << result.out;
      continue;
    }
    EXPECT_EQ(result.status, 1) << row.name;
    EXPECT_EQ(lines_of(result.out).at(0), " *** CHECK_BOX: Periodic box size is too small") << row.name;
    EXPECT_EQ(lines_of(result.out).size(), 2u) << row.name;
    EXPECT_FALSE(run.exists("output.d")) << row.name;
    EXPECT_EQ(run.read("coord.d"), coord) << row.name;
  }
}

TEST(EndToEnd, FatalStopsExitOneWithTheirMessageAndLeaveCoordUntouched) {
  std::string short_coord = two_germanium;
  short_coord.erase(short_coord.rfind("1 0 0 0"));
  std::string huge_velocity = two_germanium;
  huge_velocity.replace(huge_velocity.find("100.0 0.5"), 9, "100.0 2.0");
  huge_velocity.replace(huge_velocity.find("1 0.02 0 0"), 10, "1 1e308 0 0");
  // A third derivative that overflows the first step's prediction.
  std::string huge_third_derivative = two_germanium;
  {
    const std::size_t block_d = huge_third_derivative.find("1 0 0 0\n2 0 0 0\n1 0 0 0") + 16;
    huge_third_derivative.replace(block_d, 7, "1 1e308 0 0");
  }
  std::string block_a_short = two_germanium;
  block_a_short.erase(block_a_short.find("1 32 4.985 0.0 0.0 0\n"), 21);
  std::string block_c_short = two_germanium;
  block_c_short.erase(block_c_short.find("2 0 0 0\n1 0 0 0"), 8);
  std::string unknown_type = two_germanium;
  unknown_type.replace(unknown_type.find("2 32 -1.0"), 9, "2 33 -1.0");
  const std::string no_bath_coord = two_germanium;
  std::string bath_coord = two_germanium;
  bath_coord.replace(bath_coord.find("1 32 4.985 0.0 0.0 0"), 20, "1 32 4.985 0.0 0.0 1");

  const struct {
    const char* fault;
    std::string input;
    std::string coord;
    const char* missing_spline;
    std::string out;     // standard output, exactly
    int output_lines;    // lines of output.d, -1 when it is not created
  } rows[] = {
      {"no coord.d", input(4, 2, 0, 2), "", nullptr, "cannot open coord.d\n", -1},
      {"missing spline file", input(4, 2, 0, 2), two_germanium, "inter3dtors.d",
       "cannot open ../md/Spline/inter3dtors.d\n", -1},
      {"too many atoms", input(4, 2, 0, 2), "big\n7001\n0 0.5\n10 10 10\n", nullptr,
       " np=  7001 greater than npmax=  7000\n increase npmax and recompile\n (CMake option COVMD_NPMAX)\n", -1},
      {"unknown atom type", input(4, 2, 0, 2), unknown_type, nullptr,
       " unknown atom type for atom  2: atomic number 33 has no type\n", -1},
      {"ninth type", input(4, 2, 0, 2, "10 1 1 1\n18 1 1 1\n36 1 1 1\n54 1 1 1\n86 1 1 1\n"), two_germanium,
       nullptr, " Maximum ntypes of  8 exceeded\n Change NTYPES in common_n and recompile\n", -1},
      {"report interval 0", input(4, 0, 0, 2), two_germanium, nullptr,
       "input.d, record 1 (line 1): report interval 0 is below 1\n", -1},
      // A whole-number seed gave the sequence of seed 0, a negative one numbers below 0.
      {"seed 1", "4 2 0 2\n1 0.5 300.0\n2\n", two_germanium, nullptr,
       "input.d, record 2 (line 2): seed 1. is outside [0, 1)\n", -1},
      {"negative seed", "4 2 0 2\n-0.25 0.5 300.0\n2\n", two_germanium, nullptr,
       "input.d, record 2 (line 2): seed -0.25 is outside [0, 1)\n", -1},
      {"coord.d ends early", input(4, 2, 0, 2), short_coord, nullptr,
       "coord.d: the file ends inside block E (record 13), after 0 of its 2 atom lines\n", -1},
      // One atom line short: the next block's first line was read as an atom.
      {"block A one line short", input(4, 2, 0, 2), block_a_short, nullptr,
       "coord.d, record 6 (line 6): block A has 1 atom line, but the atom count is 2\n", -1},
      {"block C one line short", input(4, 2, 0, 2), block_c_short, nullptr,
       "coord.d, record 10 (line 10): block C has 1 atom line, but the atom count is 2\n", -1},
      {"velocity overflows when scaled", input(4, 2, 0, 2), huge_velocity, nullptr,
       " non-finite velocity of atom 1 at step 0\n", 10},
      {"prediction overflows in step 1", input(4, 1, 0, 1), huge_third_derivative, nullptr,
       "     0    0.93279102    0.00000000 14432.764\n non-finite position of atom 1 at step 1\n", 11},
      {"force coupling without a heat bath", input(4, 2, 1, 2), no_bath_coord, nullptr,
       "     0    0.93279102    0.00000000 14432.764\n T=0, Reset Thermostat to other than 1\n", 11},
      // The square root of the rescaling factor is not a number below 0 K.
      {"velocity rescaling to a negative temperature", "1 1 5 1\n0.5 0.5 -300.0\n2\n", bath_coord, nullptr,
       "     0    0.93279102    0.00000000 14432.764\n non-finite velocity of atom 1 at step 1\n", 11},
  };
  for (const auto& row : rows) {
    RunDirectory run;
    run.write("input.d", row.input);
    if (!row.coord.empty()) run.write("coord.d", row.coord);
    if (row.missing_spline != nullptr) run.remove_spline(row.missing_spline);
    const Result result = run.run(covmd);
    EXPECT_EQ(result.status, 1) << row.fault;
    EXPECT_EQ(result.out, row.out) << row.fault;
    if (!row.coord.empty()) {
      EXPECT_EQ(run.read("coord.d"), row.coord) << row.fault;
    }
    EXPECT_FALSE(run.exists("coord.d.tmp")) << row.fault;
    if (row.output_lines < 0)
      EXPECT_FALSE(run.exists("output.d")) << row.fault;
    else
      EXPECT_EQ(lines_of(run.read("output.d")).size(), static_cast<std::size_t>(row.output_lines)) << row.fault;
  }
}

// An output file that cannot be made (here a directory is in its place) stops
// the run with status 1 and leaves coord.d as it was.
TEST(EndToEnd, AnOutputThatCannotBeCreatedStopsTheRunAndKeepsCoord) {
  for (const char* name : {"output.d", "xmol.d", "pair_energy.d", "coord.d.tmp"}) {
    RunDirectory run;
    run.write("input.d", input(4, 1, 0, 2));
    run.write("coord.d", two_germanium);
    std::filesystem::create_directory(run.path() + "/" + name);
    const Result result = run.run(covmd);
    EXPECT_EQ(result.status, 1) << name << ": " << result.out;
    EXPECT_EQ(lines_of(result.out).back(), std::string("cannot create ") + name + ": Is a directory") << result.out;
    EXPECT_EQ(run.read("coord.d"), two_germanium) << name;
  }
}

TEST(EndToEnd, AnOutputThatCannotBeWrittenStopsTheRunAndKeepsCoord) {
  // /dev/full takes every open and fails every write, as a full disk does.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* name : {"output.d", "xmol.d", "pair_energy.d"}) {
    RunDirectory run;
    run.write("input.d", input(4, 1, 0, 2));
    run.write("coord.d", two_germanium);
    std::filesystem::create_symlink("/dev/full", run.path() + "/" + name);
    const Result result = run.run(covmd);
    EXPECT_EQ(result.status, 1) << name << ": " << result.out;
    EXPECT_EQ(lines_of(result.out).back(), std::string("cannot write ") + name + ": No space left on device")
        << result.out;
    EXPECT_EQ(run.read("coord.d"), two_germanium) << name;
    EXPECT_FALSE(run.exists("coord.d.tmp")) << name;
  }
}

// The screen is the run's log: a run whose reports cannot be written still
// writes its files but does not report success.
TEST(EndToEnd, AScreenThatCannotBeWrittenFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunDirectory run;
  run.write("input.d", input(4, 1, 0, 2));
  run.write("coord.d", two_germanium);
  const Result result = run.run("sh -c \"exec " + covmd + " > /dev/full\"");
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(result.out, "cannot write the standard output: No space left on device\n");
  EXPECT_NE(run.read("coord.d"), two_germanium) << "the run itself completes";
}

// A run that stops at its set-up leaves every file of the directory as the
// run before it left it, and creates none.
TEST(EndToEnd, ASetUpThatFailsLeavesEveryFileAsItWas) {
  const char* outputs[] = {"output.d", "xmol.d", "pair_energy.d", "eigenvectors.d", "eigenenergies.d", "dos.d"};
  const struct {
    const char* fault;
    std::string input;
    std::string coord;
    std::string options;
    const char* missing_spline;
  } rows[] = {
      {"a typing error in input.d", "4 2 O 2\n0.5 0.5 300.0\n2\n", two_germanium, "", nullptr},
      {"a missing spline file", input(4, 2, 0, 2), two_germanium, "", "inter2d_iv.d"},
      {"a box too small for argon", input(4, 2, 0, 2, "18 39.948 120.0 3.4\n"),
       std::string(two_germanium).replace(std::string(two_germanium).find("2 32 -1.0"), 9, "2 18 -1.0"), "", nullptr},
      {"an unknown option", input(4, 2, 0, 2), two_germanium, "chekpoint 10\n", nullptr},
  };
  for (const auto& row : rows) {
    RunDirectory run;
    run.write("input.d", row.input);
    run.write("coord.d", row.coord);
    if (!row.options.empty()) run.write("options.d", row.options);
    if (row.missing_spline != nullptr) run.remove_spline(row.missing_spline);
    for (const char* name : outputs) run.write(name, std::string("the previous run's ") + name + "\n");
    const Result result = run.run(covmd);
    EXPECT_EQ(result.status, 1) << row.fault << ": " << result.out;
    for (const char* name : outputs)
      EXPECT_EQ(run.read(name), std::string("the previous run's ") + name + "\n") << row.fault << ": " << name;
    EXPECT_FALSE(run.exists("ldos.d")) << row.fault;
    EXPECT_EQ(run.read("coord.d"), row.coord) << row.fault;
  }
}

TEST(EndToEnd, AnOptionsFaultNamesFileLineAndKeyword) {
  RunDirectory run;
  run.write("input.d", input(4, 2, 0, 2));
  run.write("coord.d", two_germanium);
  run.write("options.d", "# options\ncheckpoint_interval 2\ncheckpoint_interval 3\n");
  const Result result = run.run(covmd);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "*** options.d line 3: keyword 'checkpoint_interval' repeated (first on line 2)\n");
}

// Three argon atoms in the heat bath: Langevin forces make every value an
// arbitrary double, so a continuation from coord.d rounded to its 11 printed
// digits would part from the uninterrupted run in the last digits.
const char* const argon_bath =
    "argon bath\n3\n0.0 1.0\n18.5 18.5 18.5\n"
    "1 18 0.5 -0.5 1.0 1\n2 18 4.0 0.2 0.1 1\n3 18 -3.0 2.5 -1.0 1\n"
    "1 0.01 -0.02 0.005\n2 0 0 0\n3 0 0.003 0\n"
    "1 0 0 0\n2 0 0 0\n3 0 0 0\n1 0 0 0\n2 0 0 0\n3 0 0 0\n1 0 0 0\n2 0 0 0\n3 0 0 0\n";

std::string argon_input(long steps, int report, int snapshot) {
  return std::to_string(steps) + " " + std::to_string(report) + " -1 " + std::to_string(snapshot) +
         "\n0.5 0.5 300.0\n2\n18 39.948 120.0 3.4\n";
}

TEST(EndToEnd, AStopSignalEndsAfterTheStepAndTheRestContinuesBitForBit) {
  constexpr long steps = 300000;
  RunDirectory whole;
  whole.write("input.d", argon_input(steps, 1000, 100000));
  whole.write("coord.d", argon_bath);
  ASSERT_EQ(whole.run(covmd).status, 0);

  RunDirectory split;
  split.write("input.d", argon_input(steps, 1000, 100000));
  split.write("coord.d", argon_bath);
  // The signal comes once the run is some reports in.
  const Result stopped = split.run("(" + covmd +
                                   " & pid=$!; while [ $(wc -l < output.d 2>/dev/null || echo 0) -lt 14 ]; "
                                   "do sleep 0.01; done; kill -TERM $pid; wait $pid)");
  ASSERT_EQ(stopped.status, 3) << stopped.out;
  const std::string last = lines_of(stopped.out).back();
  const std::string prefix = " stopped early by SIGTERM after step ";
  ASSERT_TRUE(covmd::testing::starts_with(last, prefix.c_str())) << stopped.out;
  const long k = std::stol(last.substr(prefix.size()));
  ASSERT_GT(k, 0);
  ASSERT_LT(k, steps) << "the run ended before the signal came";
  EXPECT_EQ(last, prefix + std::to_string(k) + " of " + std::to_string(steps));
  // Outputs as at a normal end: the reports up to the last multiple of the interval.
  char last_report[32];
  std::snprintf(last_report, sizeof last_report, "%6ld", k / 1000 * 1000);
  EXPECT_EQ(lines_of(split.read("output.d")).back().substr(0, 6), last_report);
  EXPECT_FALSE(split.exists("coord.d.tmp"));

  split.write("input.d", argon_input(steps - k, 1000, 100000));
  const Result rest = split.run(covmd);
  ASSERT_EQ(rest.status, 0) << rest.out;
  EXPECT_EQ(split.read("coord.d"), whole.read("coord.d"));
}

// A checkpoint written every 5 steps; the snapshot of step 7 meets a full
// disk, so the run stops with coord.d at the checkpoint of step 5, and the
// remaining steps from there reproduce the run that met no fault.
TEST(EndToEnd, ACheckpointIsTheLastCompleteCoordAndContinuesBitForBit) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunDirectory whole;
  whole.write("input.d", argon_input(12, 1, 7));
  whole.write("coord.d", argon_bath);
  ASSERT_EQ(whole.run(covmd).status, 0);

  RunDirectory with_checkpoints;
  with_checkpoints.write("input.d", argon_input(12, 1, 7));
  with_checkpoints.write("coord.d", argon_bath);
  with_checkpoints.write("options.d", "checkpoint_interval 5  # steps\n");
  ASSERT_EQ(with_checkpoints.run(covmd).status, 0);
  for (const char* name : {"coord.d", "output.d", "xmol.d", "pair_energy.d"})
    EXPECT_EQ(with_checkpoints.read(name), whole.read(name)) << name << ": checkpoints changed the run";

  RunDirectory failing;
  failing.write("input.d", argon_input(12, 1, 7));
  failing.write("coord.d", argon_bath);
  failing.write("options.d", "checkpoint_interval 5\n");
  std::filesystem::create_symlink("/dev/full", failing.path() + "/xmol.d");
  const Result result = failing.run(covmd);
  ASSERT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.out).back(), "cannot write xmol.d: No space left on device");
  const std::vector<std::string> checkpoint = lines_of(failing.read("coord.d"));
  EXPECT_EQ(checkpoint.at(2), "   0.50000000000E+01   0.10000000000E+01");
  EXPECT_EQ(checkpoint.at(20), "exact values of this configuration:");
  EXPECT_FALSE(failing.exists("coord.d.tmp"));

  failing.write("input.d", argon_input(7, 1, 100));
  std::filesystem::remove(failing.path() + "/options.d");
  std::filesystem::remove(failing.path() + "/xmol.d");
  ASSERT_EQ(failing.run(covmd).status, 0);
  EXPECT_EQ(failing.read("coord.d"), whole.read("coord.d"));
  // The steps after the checkpoint report what the uninterrupted run reported.
  const std::vector<std::string> a = lines_of(whole.read("output.d"));
  const std::vector<std::string> b = lines_of(failing.read("output.d"));
  for (int step = 1; step <= 7; ++step) EXPECT_EQ(b.at(10 + step).substr(6, 38), a.at(15 + step).substr(6, 38));
}

// With a file-size limit a write fails with EFBIG instead of the signal that
// would kill the run.
TEST(EndToEnd, AFileSizeLimitStopsTheRunWithTheReasonAndKeepsCoord) {
  RunDirectory run;
  run.write("input.d", input(400, 1, 0, 1000));
  run.write("coord.d", two_germanium);
  const Result result = run.run("ulimit -f 4 && " + covmd);
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(lines_of(result.out).back(), "cannot write output.d: File too large") << result.out;
  EXPECT_EQ(run.read("coord.d"), two_germanium);
}

}  // namespace
