// Built with npmax = 100000: at 100,000 atoms the atom numbers of coord.d and
// xmol.d take six columns instead of five, and coord.d reads back.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/run_files.h"
#include "core/tests/temp_dir.h"
#include "driver/read_data.h"
#include "driver/writers.h"

namespace covmd {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WideCoordFile, AtomNumbersWidenAtOneHundredThousandAndReadBack) {
  static_assert(npmax == 100000);
  clear_state();
  setin();
  for (int k = 0; k < 40; ++k) sim.title[k] = ' ';
  sim.np = npmax;
  sim.time_step = 0.5;
  sim.half_dt_squared = 0.125;
  for (double& l : sim.box) l = 200.0;
  for (int i = 1; i <= sim.np; ++i) {
    sim.atom_type[i] = 1 + i % 2;
    sim.atom_class[i] = i % 3;
    for (int c = 0; c < 3; ++c) sim.position[c][i] = -99.0 + (i % 997) * 0.19 + c;
  }
  testing::TempDir dir;
  {
    testing::WorkingDirectory here(dir.path());
    write_data3();
    ASSERT_TRUE(files.xmol.open("xmol.d"));
    ASSERT_TRUE(files.pair_energy.open("pair_energy.d"));
    xmol();
    close_run_files();
  }
  const std::vector<std::string> coord = lines_of(dir.read("coord.d"));
  const std::vector<std::string> xmol = lines_of(dir.read("xmol.d"));
  ASSERT_EQ(coord.size(), 4 + 5 * std::size_t{npmax} + 1);
  ASSERT_EQ(xmol.size(), 4 + std::size_t{npmax});
  EXPECT_EQ(coord[1], "100000     0     0     0");
  EXPECT_EQ(xmol[1], "100000     3     0     0");
  // Block A: atom number I6, atomic number I5, then the positions.
  EXPECT_EQ(coord[4].substr(0, 16), "     1    1  -0.");
  EXPECT_EQ(coord[3 + npmax].substr(0, 16), "100000    6  -0.");
  EXPECT_EQ(xmol[3 + npmax].substr(0, 16), "100000    6  -0.");
  // Block B, the velocities, in the same width.
  EXPECT_EQ(coord[4 + npmax].substr(0, 9), "     1   ");

  dir.write("input.d", "1 1 0 1\n0.5 0.3 300\n1\n");
  static SimulationState written;  // too large for the stack
  written = sim;
  clear_state();
  setin();
  ASSERT_TRUE(files.input.open(dir.file("input.d"), "input.d"));
  ASSERT_TRUE(files.coord.open(dir.file("coord.d"), "coord.d"));
  read_data();
  files.input.close();
  files.coord.close();
  EXPECT_EQ(sim.np, npmax);
  for (int i : {1, 99999, 100000}) {
    EXPECT_EQ(sim.atom_type[i], written.atom_type[i]) << i;
    EXPECT_EQ(sim.atom_class[i], written.atom_class[i]) << i;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sim.position[c][i], written.position[c][i], 1e-9) << i;
  }
}

}  // namespace
}  // namespace covmd
