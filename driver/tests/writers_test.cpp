// Writer layouts byte for byte, the standard-output interval of the step
// report, and the coord.d round trip through the input reader.
#include "driver/writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/common_n.h"
#include "core/run_files.h"
#include "core/tests/temp_dir.h"
#include "driver/read_data.h"
#include "driver/run.h"

namespace covmd {
namespace {

// Pads the text with blanks to 40 characters, or cuts it there, because the writers print exactly
// 40 characters of sim.title. The terminator at index 40 lets the round-trip test compare the
// title as a C string.
void set_title(const char* text) {
  std::string t(text);
  t.resize(40, ' ');
  for (int k = 0; k < 40; ++k) sim.title[k] = t[k];
  sim.title[40] = '\0';
}

// Two atoms: a moving carbon and a fixed germanium, time step 0.5 fs.
void two_atom_state() {
  // The reset comes first, so nothing left by an earlier test or table row reaches the values set
  // below.
  clear_state();
  setin();
  set_title("layout");
  sim.np = 2;
  sim.type_count = 4;
  sim.atom_type[1] = 1;
  sim.atom_type[2] = 4;
  sim.atom_class[1] = 0;
  sim.atom_class[2] = 2;
  sim.moving_count = 1;
  sim.moving_atoms[1] = 1;
  sim.time = 12.5;
  sim.time_step = 0.5;
  // Kept consistent with the time step by hand: 0.5 * 0.5 / 2 = 0.125. The kinetic energy and the
  // temperature both divide by it.
  sim.half_dt_squared = 0.125;
  sim.box[0] = 10.0;
  sim.box[1] = 12.0;
  sim.box[2] = 14.0;
  // Atoms are numbered from 1, so the first column of each row is a filler that is not copied.
  const double r[3][3] = {{0, 1.5, -0.125}, {0, -2.25, 4.0}, {0, 0.0, 3.75}};
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= 2; ++i) sim.position[c][i] = r[c][i];
  // deriv1 holds the velocity times the time step. The writer divides by 0.5, so 0.01 appears in
  // coord.d as 0.02 and -0.005 as -0.01.
  sim.deriv1[0][1] = 0.01;
  sim.deriv1[2][1] = -0.005;
  sim.deriv2[0][1] = 0.25;
  sim.deriv3[2][2] = -0.5;
  sim.deriv4[0][1] = 1.0;
  sim.deriv4[1][1] = 2.0;
  sim.deriv4[2][1] = 3.0;
  sim.atom_energy[1] = -3.5;
  sim.atom_energy[2] = 0.25;
  sim.rng_state_high = 0.0;
  sim.rng_state_low = 1.0;
}

// The simulation state and the run files are globals shared by all tests. Each test therefore
// starts from the two-atom state and closes the run files at its end, while dir_ gives it a
// directory of its own.
class WritersTest : public ::testing::Test {
 protected:
  void SetUp() override { two_atom_state(); }
  void TearDown() override { close_run_files(); }
  // The state read_data makes of the input.d and coord.d in dir_.
  void read_back() {
    // Clearing first means that whatever a test compares afterwards was restored by the reader and
    // is not a leftover of the state that was written. A caller that needs the old values must
    // copy them beforehand.
    clear_state();
    setin();
    // A failed ASSERT leaves just this helper, not the test that called it. On success both files
    // stay open, so a test that reads or writes them again closes them itself.
    ASSERT_TRUE(files.input.open(dir_.file("input.d"), "input.d"));
    ASSERT_TRUE(files.coord.open(dir_.file("coord.d"), "coord.d"));
    ::testing::internal::CaptureStdout();
    read_data();
    ::testing::internal::GetCapturedStdout();
  }
  testing::TempDir dir_;
};

TEST_F(WritersTest, RunHeader) {
  set_title("diamond test");
  sim.total_steps = 1000;
  sim.report_interval = 10;
  sim.target_temperature = 300.0;
  sim.PSEED = 0.6226492524147034;
  ASSERT_TRUE(files.output.open(dir_.file("output.d")));
  write_data1();
  // Flushed: readable while the file is still open.
  EXPECT_EQ(dir_.read("output.d"),
            "*CLASSICAL DYNAMICS SIMULATION OF diamond test                            \n"
            "\n"
            "TOTAL STEPS=   1000 DATA WRITTEN EVERY   10 STEPS\n"
            "\n"
            "UNITS OF LENGTH, MASS, TIME AND ENERGY: 1 A  1 AMU  1 fs 103.6434 eV\n"
            "\n"
            "LANGEVIN PARAMETERS:      300.000 k PSEED=  0.622649\n"
            "\n");
}

TEST_F(WritersTest, ColumnHeaderAndReportLine) {
  // Fixed atoms count in the kinetic energy; the temperature is per moving atom.
  sim.deriv1[0][1] = 0.005;
  // Both atoms enter the kinetic energy, 0.15546516 eV in total, so the energy per atom is (-15 +
  // 0.15546516) / 2 = -7.42226742. The temperature is 11604.5 * 0.15546516 * 4 / 6 = 1202.730,
  // with the scale that setmd sets for one moving atom.
  sim.deriv1[2][1] = 0.0;
  sim.deriv1[1][2] = 0.0025;
  sim.potential_energy = -15.0;
  sim.total_steps = 1000;
  sim.step_index = 10;
  ASSERT_TRUE(files.output.open(dir_.file("output.d")));
  // Besides the temperature scale, this call puts the two-line column header into output.d;
  // write_data2 adds just the report line.
  setmd();
  EXPECT_EQ(sim.temperature_scale, 11604.5);
  sim.run_time = 5.0;
  ::testing::internal::CaptureStdout();
  write_data2();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // 10 is no multiple of 33
  EXPECT_EQ(dir_.read("output.d"),
            "  STEP    ENERGY(eV)   P ENERGY(eV)    T      TSTEP(fs) TIME(fs)\n"
            "\n"
            "    10   -7.42226742   -7.50000000  1202.730    0.500    5.000\n");

  // With 1000 steps the interval is (1000 + 15) / 30 = 33 in integer division, so this step is
  // printed. Standard output gets the first four columns; the time step and the run time go to
  // output.d alone.
  sim.step_index = 33;
  ::testing::internal::CaptureStdout();
  write_data2();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "    33   -7.42226742   -7.50000000  1202.730\n");
}

TEST_F(WritersTest, NoMovingAtomReportsZeroTemperatureAndLongRunTimeOverflows) {
  // With no moving atom the scale must still be finite: an infinite scale times the zero sum of
  // squares would give NaN instead of 0.000.
  sim.moving_count = 0;
  sim.potential_energy = 0.0;
  sim.deriv1[0][1] = 0.0;
  sim.deriv1[2][1] = 0.0;
  ASSERT_TRUE(files.output.open(dir_.file("output.d")));
  setmd();
  // 100000.000 needs ten characters and the column has nine, so the field is filled with
  // asterisks. The six-digit step number still fits its column exactly.
  sim.run_time = 100000.0;
  sim.step_index = 200000;
  ::testing::internal::CaptureStdout();
  write_data2();
  ::testing::internal::GetCapturedStdout();
  // The column header takes 64 characters and two line ends, so the report line starts at offset
  // 66.
  EXPECT_EQ(dir_.read("output.d").substr(66), "200000    0.00000000    0.00000000     0.000    0.500*********\n");
}

TEST_F(WritersTest, StandardOutputIntervalFollowsTheRunLength) {
  // The interval is (total_steps + 15) / 30 in integer division, but at least 1. For 45 steps it
  // is 2, so step 4 is printed and step 3 is not; for 14 steps the quotient is 0 and every step is
  // printed. The longest run gives 2147483662 / 30 = 71582788, a sum that needs 64-bit arithmetic.
  const struct {
    int total_steps;
    int step;
    bool printed;
  } rows[] = {
      {1000, 0, true},  {1000, 33, true}, {1000, 66, true}, {1000, 990, true}, {1000, 10, false},
      {1000, 999, false}, {0, 0, true},  {14, 7, true},    {45, 3, false},   {45, 4, true},
      // The longest run input.d can ask for: (steps + 15) / 30 must not overflow.
      {2147483647, 71582788, true}, {2147483647, 1, false},
  };
  ASSERT_TRUE(files.output.open(dir_.file("output.d")));
  for (const auto& row : rows) {
    sim.total_steps = row.total_steps;
    sim.step_index = row.step;
    ::testing::internal::CaptureStdout();
    write_data2();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(!printed.empty(), row.printed) << row.total_steps << " steps, step " << row.step;
  }
}

TEST_F(WritersTest, SnapshotAndPairEnergies) {
  ASSERT_TRUE(files.xmol.open(dir_.file("xmol.d")));
  ASSERT_TRUE(files.pair_energy.open(dir_.file("pair_energy.d")));
  // xmol.d shows the atomic number looked up by type index, here 32 for type 4, while
  // pair_energy.d shows the type index 4 itself.
  sim.type_number[4] = 32;
  xmol();
  const std::string snapshot =
      "layout                                  \n"
      "     2     3     0     0\n"
      "   0.12500000000E+02   0.50000000000E+00\n"
      "   0.10000000000E+02   0.12000000000E+02   0.14000000000E+02\n"
      "    1    6   0.15000000000E+01  -0.22500000000E+01   0.00000000000E+00\n"
      "    2   32  -0.12500000000E+00   0.40000000000E+01   0.37500000000E+01\n";
  EXPECT_EQ(dir_.read("xmol.d"), snapshot);
  EXPECT_EQ(dir_.read("pair_energy.d"), "  1 1 -3.5\n  2 4  0.25\n");
  xmol();  // appended
  EXPECT_EQ(dir_.read("xmol.d"), snapshot + snapshot);
  EXPECT_EQ(dir_.read("pair_energy.d"), "  1 1 -3.5\n  2 4  0.25\n  1 1 -3.5\n  2 4  0.25\n");
}

TEST_F(WritersTest, FinalConfigurationReplacesCoordFile) {
  dir_.write("coord.d", "the old content\n");
  // write_data3 works with names relative to the current directory, both for the replacement and
  // for coord.d, so the test has to move into its own directory first.
  testing::WorkingDirectory here(dir_.path());
  write_data3();
  // The replacement is renamed to coord.d once it is complete, so its own name must be gone
  // afterwards.
  EXPECT_FALSE(dir_.exists(coord_replacement_path));
  // After the header come the atom lines, then four blocks for deriv1 to deriv4, of which just the
  // first is divided by the time step. The last line holds the generator state, two doubles as low
  // and high 32-bit halves: 0.0 gives 0 0 and 1.0 gives 0 1072693248.
  EXPECT_EQ(dir_.read("coord.d"),
            "layout                                  \n"
            "     2     0     0     0\n"
            "   0.12500000000E+02   0.50000000000E+00\n"
            "   0.10000000000E+02   0.12000000000E+02   0.14000000000E+02\n"
            "    1    6   0.15000000000E+01  -0.22500000000E+01   0.00000000000E+00  0\n"
            "    2   32  -0.12500000000E+00   0.40000000000E+01   0.37500000000E+01  2\n"
            "    1   0.20000000000E-01   0.00000000000E+00  -0.10000000000E-01\n"
            "    2   0.00000000000E+00   0.00000000000E+00   0.00000000000E+00\n"
            "    1   0.25000000000E+00   0.00000000000E+00   0.00000000000E+00\n"
            "    2   0.00000000000E+00   0.00000000000E+00   0.00000000000E+00\n"
            "    1   0.00000000000E+00   0.00000000000E+00   0.00000000000E+00\n"
            "    2   0.00000000000E+00   0.00000000000E+00  -0.50000000000E+00\n"
            "    1   0.10000000000E+01   0.20000000000E+01   0.30000000000E+01\n"
            "    2   0.00000000000E+00   0.00000000000E+00   0.00000000000E+00\n"
            "              0              0              0     1072693248\n");
}

// A tilted cell: the box record starts with the marker 0 and holds the tilts
// on a second line; it reads back to the same cell and positions. Setting
// the tilts back to 0 gives the orthorhombic record again.
TEST_F(WritersTest, TiltedCellIsWrittenWithItsMarkerAndReadsBack) {
  dir_.write("input.d", "1 1 0 1\n0.5 0.3 300\n2\n");
  const double tilts[3] = {2.5, -1.25, 3.0};
  for (int m = 0; m < 3; ++m) sim.tilt[m] = tilts[m];
  {
    testing::WorkingDirectory here(dir_.path());
    write_data3();
  }
  const std::string text = dir_.read("coord.d");
  EXPECT_NE(text.find("   0.12500000000E+02   0.50000000000E+00\n"
                      "   0.00000000000E+00   0.10000000000E+02   0.12000000000E+02   0.14000000000E+02\n"
                      "   0.25000000000E+01  -0.12500000000E+01   0.30000000000E+01\n"
                      "    1    6   0.15000000000E+01"),
            std::string::npos)
      << text;
  // read_back clears and refills sim, so the written state has to be copied before that call.
  const auto held = std::make_unique<const SimulationState>(sim);  // too large for the stack
  const SimulationState& written = *held;
  read_back();
  close_run_files();
  // Exact comparison works here because these values have far fewer than the 11 significant digits
  // that coord.d keeps.
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(sim.box[m], written.box[m]) << m;
    EXPECT_EQ(sim.tilt[m], tilts[m]) << m;
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(sim.position[m][i], written.position[m][i]) << i << m;
  }
  for (double& t : sim.tilt) t = 0.0;
  {
    testing::WorkingDirectory here(dir_.path());
    write_data3();
  }
  // The line end before the lengths rules out a marker in front of them, and the atom line
  // directly after them rules out a line of tilts.
  EXPECT_NE(dir_.read("coord.d").find("\n   0.10000000000E+02   0.12000000000E+02   0.14000000000E+02\n    1    6"),
            std::string::npos);
}

TEST_F(WritersTest, AtomClassOfAnyWidthStaysApartFromZAndReadsBack) {
  // Classes of three columns or more once ran into the z coordinate.
  const struct {
    int atom_class;
    const char* line_end;  // z of atom 1, then its class
  } rows[] = {
      {0, "E+00  0"}, {-9, "E+00 -9"}, {99, "E+00 99"}, {100, "E+00 100"}, {-10, "E+00 -10"}, {123456, "E+00 123456"},
  };
  dir_.write("input.d", "1 1 0 1\n0.5 0.3 300\n2\n");
  for (const auto& row : rows) {
    // The previous row's read_back replaced the state, so it is built anew before the class is
    // set.
    two_atom_state();
    sim.atom_class[1] = row.atom_class;
    {
      testing::WorkingDirectory here(dir_.path());
      write_data3();
    }
    const std::string text = dir_.read("coord.d");
    // Atom number 1 followed by atomic number 6 occurs in the position block alone; in the later
    // blocks a real number follows the atom number. The search starts at the line end before the
    // line, hence the + 1 below.
    const std::size_t line_5 = text.find("\n    1    6");
    const std::string line = text.substr(line_5 + 1, text.find('\n', line_5 + 1) - line_5 - 1);
    EXPECT_TRUE(line.ends_with(row.line_end)) << line;

    read_back();
    close_run_files();
    EXPECT_EQ(sim.atom_class[1], row.atom_class);
    EXPECT_EQ(sim.position[2][1], 0.0) << row.atom_class;
  }
}

TEST_F(WritersTest, CoordFileReadsBackToTheSameState) {
  // Awkward values: full-length mantissas, both signs, small and large magnitudes.
  clear_state();
  setin();
  set_title("round trip");
  sim.np = 4;
  sim.time = 1234.5678901234;
  sim.time_step = 0.35;
  sim.box[0] = 17.123456789012;
  sim.box[1] = 9.87654321;
  sim.box[2] = 30.0;
  const int types[5] = {0, 2, 1, 4, 3};
  const int classes[5] = {0, 1, 2, 0, -1};
  for (int i = 1; i <= 4; ++i) {
    sim.atom_type[i] = types[i];
    sim.atom_class[i] = classes[i];
    for (int c = 0; c < 3; ++c) {
      // k runs from 3 to 14 and differs for each atom and component, so swapped atoms or axes
      // would show up as wrong values.
      const double k = i * 3 + c;
      sim.position[c][i] = std::sin(k) * 4.0;
      sim.deriv1[c][i] = std::cos(k) * 1e-3;
      sim.deriv2[c][i] = -std::sin(k * 0.7) * 1e-6;
      sim.deriv3[c][i] = std::cos(k * 1.3) * 1e-9;
      sim.deriv4[c][i] = std::sin(k * 2.1) * 1e-12;
    }
  }
  // The generator state is written as integer halves of its encoding, not with 11 digits, so the
  // checks at the end compare it without digits11.
  sim.rng_state_high = 12345678.0;
  sim.rng_state_low = 16777215.0;
  // The state is too large for the stack in builds of large capacity.
  const auto held = std::make_unique<const SimulationState>(sim);
  const SimulationState& written = *held;
  {
    testing::WorkingDirectory here(dir_.path());
    write_data3();
  }
  dir_.write("input.d", "1 1 0 1\n0.5 0.3 300\n1\n");
  read_back();

  // E20.11 keeps 11 significant digits: each value must come back as the
  // C library's own rounding to 11 digits, read back exactly.
  const auto digits11 = [](double v) {
    char text[32];
    // One digit before the point and ten after it make 11 significant digits, as many as E20.11
    // prints after its leading zero.
    std::snprintf(text, sizeof text, "%.10e", v);
    return std::strtod(text, nullptr);
  };
  EXPECT_EQ(std::string(sim.title), std::string(written.title));
  EXPECT_EQ(sim.np, 4);
  EXPECT_EQ(sim.time, digits11(written.time));
  EXPECT_EQ(sim.time_step, digits11(written.time_step));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.box[c], digits11(written.box[c])) << c;
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(sim.atom_type[i], written.atom_type[i]);
    EXPECT_EQ(sim.atom_class[i], written.atom_class[i]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(sim.position[c][i], digits11(written.position[c][i])) << i << c;
      // Written as a velocity, read back times the (rounded) time step.
      EXPECT_EQ(sim.deriv1[c][i], digits11(written.deriv1[c][i] / written.time_step) * digits11(written.time_step))
          << i << c;
      EXPECT_EQ(sim.deriv2[c][i], digits11(written.deriv2[c][i])) << i << c;
      EXPECT_EQ(sim.deriv3[c][i], digits11(written.deriv3[c][i])) << i << c;
      EXPECT_EQ(sim.deriv4[c][i], digits11(written.deriv4[c][i])) << i << c;
      // Guards the comparisons above against passing merely because both sides are zero.
      EXPECT_NE(sim.position[c][i], 0.0);
    }
  }
  // coord.d stores the class of each atom but neither of these counts, so they have to be rebuilt
  // while reading. Class 2 marks a fixed atom, which leaves three of the four moving.
  EXPECT_EQ(sim.moving_count, 3);
  EXPECT_EQ(sim.bath_count, 1);
  // The generator state comes back bit for bit.
  EXPECT_EQ(sim.saved_rng_state[0], 12345678.0);
  EXPECT_EQ(sim.saved_rng_state[1], 16777215.0);
}

}  // namespace
}  // namespace covmd
