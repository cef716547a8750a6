// covmd-xyz's reading of xmol.d and pair_energy.d: the frames it writes, what
// it refuses, and that it refuses it before making room for the atoms.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/common_n.h"
#include "core/tests/temp_dir.h"
#include "tools/xyz/snapshots.h"

namespace covmd::tools {
namespace {

using covmd::testing::TempDir;

const std::string two_atoms = "t\n2\n0 0.5\n10 10 10\n1 6 0 0 0\n2 1 1 0 0\n";

// Atoms and energies listed out of order go to the lines of their atom numbers.
TEST(Snapshots, EachAtomKeepsItsElementPositionAndEnergy) {
  const TempDir dir;
  dir.write("xmol.d", "t\n2\n0.5 0.25\n10 11 12\n2 1 1.5 -2.25 3.0\n1 6 -0.5 0.75 -1.0\n");
  dir.write("pair_energy.d", "2 2 0.25\n1 1 -3.5\n");
  const std::string out_path = dir.file("trajectory.xyz");
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(convert_snapshots(dir.file("xmol.d"), dir.file("pair_energy.d"), out), 1);
  std::fclose(out);
  EXPECT_EQ(dir.read("trajectory.xyz"),
            "2\n"
            "Lattice=\"10 0 0 0 11 0 0 0 12\" Properties=species:S:1:pos:R:3:energy:R:1 Time=0.5 pbc=\"T T T\"\n"
            "C      -0.50000000000      0.75000000000     -1.00000000000     -3.50000000000\n"
            "H       1.50000000000     -2.25000000000      3.00000000000      0.25000000000\n");
}

TEST(Snapshots, RefusalsNameTheFault) {
  const std::string capacity = " outside 1.." + std::to_string(npmax);
  const struct {
    const char* name;
    std::string xmol;
    const char* energies;  // nullptr: converted without energies
    std::string message;
  } cases[] = {
      // Found by fuzzing: the count was trusted and 2^31 atoms made room for.
      {"atom count beyond the capacity", "t\n2147483647\n0 0.5\n10 10 10\n", nullptr, "atom count 2147483647" + capacity},
      {"atom count 0", "t\n0\n0 0.5\n10 10 10\n", nullptr, "atom count 0" + capacity},
      {"atom number outside the frame", "t\n1\n0 0.5\n10 10 10\n2 6 0 0 0\n", nullptr, "atom number 2 outside 1..1"},
      {"file ends inside a snapshot", "t\n2\n0 0.5\n10 10 10\n1 6 0 0 0\n", nullptr, "ends inside a snapshot"},
      {"energy block cut short", two_atoms, "1 1 0.5\n", "ends inside an energy block"},
      {"atom number twice in a snapshot", "t\n2\n0 0.5\n10 10 10\n1 6 0 0 0\n1 1 1 0 0\n", nullptr,
       "atom number 1 appears twice in a snapshot"},
      {"atom number twice in an energy block", two_atoms, "2 1 0.5\n2 2 0.25\n",
       "atom number 2 appears twice in an energy block"},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    dir.write("xmol.d", c.xmol);
    if (c.energies != nullptr) dir.write("pair_energy.d", c.energies);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    try {
      convert_snapshots(dir.file("xmol.d"), c.energies == nullptr ? "" : dir.file("pair_energy.d"), out);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    std::fclose(out);
  }
}

}  // namespace
}  // namespace covmd::tools
