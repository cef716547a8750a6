// Starting configurations: counts, elements, classes, velocities, refusals,
// and the round trips through coord.d and XYZ files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "core/tests/temp_dir.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"
#include "tools/common/elements.h"
#include "tools/common/xyz.h"

namespace covmd::tools {
namespace {

namespace fs = std::filesystem;
using covmd::testing::TempDir;

// Tallies atoms by atomic number. Asking the returned map for an element that is not there through
// [] gives 0, so a missing element shows up as a wrong count.
std::map<int, int> element_counts(const Configuration& c) {
  std::map<int, int> counts;
  for (const Atom& a : c.atoms) ++counts[a.z];
  return counts;
}

// Finds the shortest distance by trying each pair once, periodic images included. Every component
// is wrapped by its own box length, which suits untilted boxes with positive lengths. With fewer
// than two atoms the result stays at 1e30.
double min_distance(const Configuration& c) {
  double best = 1e30;
  for (std::size_t i = 0; i < c.atoms.size(); ++i)
    for (std::size_t j = i + 1; j < c.atoms.size(); ++j) {
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        double d = c.atoms[i].r[k] - c.atoms[j].r[k];
        // Removes the nearest whole number of box lengths: in a box of 10 a separation of 9
        // becomes -1, so neighbours across a face are found.
        d -= c.box[k] * std::round(d / c.box[k]);
        d2 += d * d;
      }
      best = std::min(best, std::sqrt(d2));
    }
  return best;
}

// One crystal to build, with the atom count and nearest distance worked out independently of the
// builder.
struct CrystalCase {
  const char* name;
  Lattice lattice;
  int z;
  double a;
  int cells[3];
  std::size_t atoms;
  double nearest;  // nearest-neighbour distance (A)
};

TEST(Crystals, CountsBoxesAndNearestNeighbours) {
  // The counts are cells times atoms per cell: 8 x 8 = 64 for diamond, 12 x 8 = 96 for silicon, 24
  // x 4 = 96 for graphene, 30 x 8 = 240 for graphite and 27 x 4 = 108 for fcc. The nearest
  // distance is a quarter of the cube's body diagonal in diamond and half a face diagonal in fcc.
  const CrystalCase cases[] = {
      {"diamond", Lattice::diamond, 6, 3.566, {2, 2, 2}, 64, 3.566 * std::sqrt(3.0) / 4},
      {"silicon", Lattice::diamond, 14, 5.432, {3, 2, 2}, 96, 5.432 * std::sqrt(3.0) / 4},
      {"graphene", Lattice::graphene, 6, 1.42, {4, 6, 1}, 96, 1.42},
      {"graphite", Lattice::graphite, 6, 1.42, {3, 5, 2}, 240, 1.42},
      {"argon fcc", Lattice::fcc, 18, 5.26, {3, 3, 3}, 108, 5.26 / std::sqrt(2.0)},
  };
  for (const CrystalCase& c : cases) {
    const Configuration conf = build_crystal(c.lattice, c.z, c.a, c.cells[0], c.cells[1], c.cells[2], 20.0);
    EXPECT_EQ(conf.atoms.size(), c.atoms) << c.name;
    // Matching one element's count against the full count shows that no other element got in.
    EXPECT_EQ(element_counts(conf)[c.z], static_cast<int>(c.atoms)) << c.name;
    // The distance is taken through the box faces, so a box length that does not fit the lattice
    // would also show up here.
    EXPECT_NEAR(min_distance(conf), c.nearest, 1e-9) << c.name;
    // Positions must lie in the box centred on the origin; an atom exactly on a face is accepted.
    for (const Atom& a : conf.atoms)
      for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(a.r[k]), conf.box[k] / 2) << c.name;
  }
}

TEST(Crystals, GrapheneSheetLiesInTheMiddlePlane) {
  // The last argument becomes the box height of the sheet, which the first check confirms.
  const Configuration c = build_crystal(Lattice::graphene, 6, 1.42, 2, 2, 1, 15.0);
  EXPECT_DOUBLE_EQ(c.box[2], 15.0);
  for (const Atom& a : c.atoms) EXPECT_EQ(a.r[2], 0.0);
}

TEST(Refusals, TooManyAtomsUnknownElementsAndCrowdedBoxes) {
  EXPECT_THROW(build_crystal(Lattice::diamond, 6, 3.566, 10, 10, 10, 0.0), std::runtime_error);  // 8000 atoms
  // A large crystal below the capacity must still build, so the refusal above cannot come from a
  // limit set too low.
  EXPECT_NO_THROW(build_crystal(Lattice::fcc, 18, 5.26, 12, 12, 12, 0.0));                     // 6912 atoms
  // An unknown symbol is answered with 0 rather than an exception, and the lookup ignores case.
  EXPECT_EQ(atomic_number("Xx"), 0);
  EXPECT_EQ(atomic_number("ar"), 18);
  EXPECT_THROW(build_fluid(18, 7001, 100.0, 3.0, 1), std::runtime_error);
  EXPECT_THROW(build_fluid(18, 1000, 20.0, 3.0, 1), std::runtime_error);  // cannot fit at that spacing
  // Thirty benzenes are 360 atoms and must be refused for lack of room. A single molecule has room
  // enough in the same box, so the propane case tests the name.
  EXPECT_THROW(build_molecules({{"benzene", 30}}, {20, 20, 20}, 1), std::runtime_error);
  EXPECT_THROW(build_molecules({{"propane", 1}}, {20, 20, 20}, 1), std::runtime_error);
  // Refused before the molecules are made: this count would take hundreds of gigabytes.
  EXPECT_THROW(build_molecules({{"methane", 2000000000}}, {1e6, 1e6, 1e6}, 1), std::runtime_error);
  Configuration nine_types;
  nine_types.box = {10, 10, 10};
  // Nine different elements are one more than the eight a run can hold; 0.1 * z gives each atom a
  // place of its own.
  for (int z : {1, 6, 14, 32, 2, 10, 18, 36, 54}) nine_types.atoms.push_back(Atom{z, {0.1 * z, 0, 0}, 0, {}});
  EXPECT_THROW(write_coord_file(nine_types, TempDir().file("coord.d")), std::runtime_error);
  const TempDir temp;
  Configuration two_lines = build_crystal(Lattice::diamond, 6, 3.566, 1, 1, 1, 0.0);
  two_lines.title = "first\nsecond";  // the program would read "second" as the atom count
  EXPECT_THROW(write_coord_file(two_lines, temp.file("coord.d")), std::runtime_error);
  // A refusal must leave no file behind that could later be taken for a usable configuration.
  EXPECT_FALSE(temp.exists("coord.d"));
  // Values the number format cannot hold are refused, not written as asterisks.
  for (const char* what : {"box", "position", "velocity"}) {
    // A fresh crystal in each pass keeps the bad values apart, so one refusal cannot hide the lack
    // of another. The first letter of the name selects the value to spoil.
    Configuration c = build_crystal(Lattice::diamond, 6, 3.566, 1, 1, 1, 0.0);
    if (what[0] == 'b') c.box[1] = INFINITY;
    if (what[0] == 'p') c.atoms[3].r[0] = NAN;
    if (what[0] == 'v') c.atoms[5].v[2] = INFINITY;
    EXPECT_THROW(write_coord_file(c, temp.file("coord.d")), std::runtime_error) << what;
    EXPECT_FALSE(temp.exists("coord.d")) << what;
  }
}

TEST(Fluids, RespectTheClosestApproach) {
  const Configuration c = build_fluid(18, 500, 30.0, 3.2, 7);
  ASSERT_EQ(c.atoms.size(), 500u);
  // Periodic images count in min_distance, so the spacing has to hold across the box faces too.
  EXPECT_GE(min_distance(c), 3.2);
  // A closest approach far below the box side (or none) needs no more memory than any other.
  for (double closest : {0.01, 0.0}) {
    // With a closest approach of 0.0 the distance check passes for any placement; that pass shows
    // that the build finishes with the right number of atoms.
    const Configuration sparse = build_fluid(18, 50, 36.0, closest, 7);
    ASSERT_EQ(sparse.atoms.size(), 50u);
    EXPECT_GE(min_distance(sparse), closest);
  }
}

TEST(Molecules, KeepTheirBondLengthsAndFormulas) {
  struct Case {
    const char* name;
    int carbons, hydrogens;
    double shortest;  // shortest bond (A)
  };
  const Case cases[] = {{"methane", 1, 4, 1.09}, {"ethane", 2, 6, 1.09}, {"ethylene", 2, 4, 1.09},
                        {"acetylene", 2, 2, 1.06}, {"benzene", 6, 6, 1.09}};
  for (const Case& m : cases) {
    // Three molecules of a kind make the expected counts three times the formula, and also bring
    // distances between molecules into play.
    const Configuration c = build_molecules({{m.name, 3}}, {30, 30, 30}, 5);
    auto counts = element_counts(c);
    EXPECT_EQ(counts[6], 3 * m.carbons) << m.name;
    EXPECT_EQ(counts[1], 3 * m.hydrogens) << m.name;
    // The shortest distance in the whole box equals the shortest bond only if the bonds are right
    // and no two molecules come closer than that.
    EXPECT_NEAR(min_distance(c), m.shortest, 1e-9) << m.name;
  }
}

TEST(Velocities, ZeroMomentumAndTheReportedTemperature) {
  Configuration c = build_crystal(Lattice::diamond, 6, 3.566, 2, 2, 2, 0.0);
  // With equal masses a zero mean velocity would already mean zero momentum; the lighter atom
  // makes the test depend on mass weighting.
  c.atoms[0].z = 1;  // one hydrogen, so that masses differ
  // Classes have to be set before the velocities are drawn, because the fixed atoms must come out
  // at rest.
  assign_classes(c, 0.5, 1.0, 0);
  draw_velocities(c, 300.0, 11);
  std::array<double, 3> p{};
  int fixed = 0, bath = 0;
  double twice_kinetic = 0.0;  // amu A^2/fs^2
  for (const Atom& a : c.atoms) {
    for (int k = 0; k < 3; ++k) {
      p[k] += element_mass(a.z) * a.v[k];
      // Sums m v^2, which is twice the kinetic energy, so the temperature below needs no further
      // factor of 2.
      twice_kinetic += element_mass(a.z) * a.v[k] * a.v[k];
    }
    if (a.atom_class == 2) {
      ++fixed;
      EXPECT_EQ(a.v, (std::array<double, 3>{0, 0, 0}));
    }
    if (a.atom_class == 1) ++bath;
  }
  // Atomic planes in this crystal are 3.566 / 4 = 0.89 A apart and hold 8 atoms each, so the fixed
  // slab catches one plane and the bath slab the next.
  EXPECT_EQ(fixed, 8);  // the lowest layer of a 2x2x2 cell, z within 0.5 A of the bottom
  EXPECT_EQ(bath, 8);
  for (double component : p) EXPECT_NEAR(component, 0.0, 1e-12);
  // The kinetic temperature of the 56 moving atoms, 2 K / (3 N k), with the
  // physical constants (1 amu A^2/fs^2 = 103.6427 eV, 11604.52 K per eV); the
  // program's constants (103.6434 eV, 11605 K) make it 5e-5 of it, 0.015 K, apart.
  EXPECT_NEAR(twice_kinetic * 103.6427 * 11604.52 / (3.0 * (64 - fixed)), 300.0, 0.05);
  // This tolerance can be far tighter than the 0.05 above, since here the temperature is judged
  // with the program's own constants.
  EXPECT_NEAR(reported_temperature(c), 300.0, 1e-9);
}

TEST(RoundTrips, XyzToCoordToXyzKeepsEveryAtom) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  Configuration original = build_molecules({{"benzene", 2}, {"methane", 3}}, {25, 26, 27}, 3);
  original.title = "round trip";
  // The velocities fill the extra XYZ columns, which the import has to pass over; the comparison
  // at the end covers elements, box and positions.
  draw_velocities(original, 500.0, 2);
  const fs::path xyz = dir / "in.xyz";
  std::FILE* f = std::fopen(xyz.c_str(), "w");
  write_extxyz_frame(f, original, nullptr, true);
  // Closing flushes the frame to disk, which must happen before the import opens the same path.
  std::fclose(f);

  // Without an explicit box the import has to take it from the Lattice key.
  const Configuration imported = import_xyz(xyz.string(), std::nullopt);
  write_coord_file(imported, (dir / "coord.d").string());
  const Configuration back = read_coord_file((dir / "coord.d").string());
  ASSERT_EQ(back.atoms.size(), original.atoms.size());
  // The box lengths are whole numbers that survive the text unchanged, so exact equality is fair.
  EXPECT_EQ(back.box, original.box);
  for (std::size_t k = 0; k < back.atoms.size(); ++k) {
    EXPECT_EQ(back.atoms[k].z, original.atoms[k].z);
    // The XYZ text keeps 11 decimals, a rounding of at most 5e-12; the tolerance leaves room for
    // folding and the coord.d step.
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(back.atoms[k].r[d], original.atoms[k].r[d], 1e-10);
  }
}

// A tilted cell through extended XYZ and coord.d: its Lattice names the three
// vectors, the import folds the atoms by lattice vectors, and coord.d keeps
// the tilts.
TEST(RoundTrips, TiltedCellThroughXyzAndCoordKeepsTheCell) {
  const TempDir temp;
  Configuration original;
  original.title = "tilted";
  original.box = {10, 11, 12};
  original.tilt = {2.5, -3, 4};
  original.atoms = {Atom{6, {1.25, -0.5, 2.0}, 0, {}}, Atom{14, {-1.0, 3.0, -5.5}, 0, {}}};
  const std::string xyz = temp.file("in.xyz");
  std::FILE* f = std::fopen(xyz.c_str(), "w");
  ASSERT_NE(f, nullptr);
  write_extxyz_frame(f, original, nullptr, false);
  std::fclose(f);
  // Fixes the order of the nine numbers: b carries the tilt 2.5, and c carries -3 and 4.
  EXPECT_NE(temp.read("in.xyz").find("Lattice=\"10 0 0 2.5 11 0 -3 4 12\""), std::string::npos);
  // The second atom moved by a + b - c lands back where it was.
  std::string text = temp.read("in.xyz");
  // With a = (10, 0, 0), b = (2.5, 11, 0) and c = (-3, 4, 12) the atom moves to (14.5, 10, -17.5).
  const double moved[3] = {-1.0 + 10.0 + 2.5 - (-3.0), 3.0 + 11.0 - 4.0, -5.5 - 12.0};
  char line[160];
  std::snprintf(line, sizeof line, "Si %18.11f %18.11f %18.11f\n", moved[0], moved[1], moved[2]);
  // Replacing everything from "Si " onwards works because silicon is the last atom of the frame.
  text = text.substr(0, text.find("Si ")) + line;
  temp.write("in.xyz", text);
  const Configuration imported = import_xyz(xyz, std::nullopt);
  EXPECT_EQ(imported.tilt, original.tilt);
  // Wrapping x by its own box length alone would turn 14.5 into 4.5; only folding by whole lattice
  // vectors brings back -1.
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(imported.atoms[1].r[d], original.atoms[1].r[d], 1e-10) << d;
  write_coord_file(imported, temp.file("coord.d"));
  const Configuration back = read_coord_file(temp.file("coord.d"));
  EXPECT_EQ(back.box, original.box);
  EXPECT_EQ(back.tilt, original.tilt);
  for (std::size_t k = 0; k < back.atoms.size(); ++k)
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(back.atoms[k].r[d], original.atoms[k].r[d], 1e-10);
}

// The frame of covmd-xyz --coord: each atom's velocity on its own line, in order.
TEST(RoundTrips, XyzFrameWritesEachAtomsVelocity) {
  Configuration c;
  c.box = {10, 11, 12};
  c.time = 3.5;
  // The velocity components of the first atom differ in size and sign, so a swapped column or atom
  // changes the text.
  c.atoms = {Atom{14, {1.25, -0.5, 2.0}, 0, {1e-3, -2.5e-3, 1.25e-2}}, Atom{1, {0, 0, 0}, 0, {0, 0, 0}}};
  const TempDir temp;
  const std::string path = temp.file("frame.xyz");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  write_extxyz_frame(f, c, nullptr, true);
  std::fclose(f);
  // Comparing the full text fixes widths, digits and column order, including the blank that pads
  // the one-letter symbol H.
  EXPECT_EQ(temp.read("frame.xyz"),
            "2\n"
            "Lattice=\"10 0 0 0 11 0 0 0 12\" Properties=species:S:1:pos:R:3:vel:R:3 Time=3.5 pbc=\"T T T\"\n"
            "Si      1.25000000000     -0.50000000000      2.00000000000  1.00000000000e-03 -2.50000000000e-03  "
            "1.25000000000e-02\n"
            "H       0.00000000000      0.00000000000      0.00000000000  0.00000000000e+00  0.00000000000e+00  "
            "0.00000000000e+00\n");
}

TEST(RoundTrips, CoordFileKeepsVelocitiesAndClasses) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  Configuration c = build_crystal(Lattice::diamond, 14, 5.432, 2, 2, 1, 0.0);
  assign_classes(c, 1.0, 1.0, 3);
  draw_velocities(c, 800.0, 4);
  // 0.5 differs from the default of 0.2, so a time step lost on the way would be noticed.
  c.time_step = 0.5;
  write_coord_file(c, (dir / "coord.d").string());
  const Configuration back = read_coord_file((dir / "coord.d").string());
  EXPECT_EQ(back.time_step, 0.5);
  for (std::size_t k = 0; k < c.atoms.size(); ++k) {
    EXPECT_EQ(back.atoms[k].atom_class, c.atoms[k].atom_class);
    // The absolute part 1e-16 covers components that are zero, where the relative part vanishes.
    for (int d = 0; d < 3; ++d) // E20.11 keeps 11 significant digits: a relative error of at most 5e-11.
      EXPECT_NEAR(back.atoms[k].v[d], c.atoms[k].v[d], 5e-11 * std::fabs(c.atoms[k].v[d]) + 1e-16);
  }
}

TEST(RoundTrips, CoordFileWithAnAtomNumberTwiceIsRefused) {
  const TempDir temp;
  // Holds title, atom count, time with time step, box and two valid atom lines, so the velocity
  // case goes wrong in its velocity lines alone.
  const std::string head = "t\n2\n0 0.5\n10 10 10\n1 6 0 0 0 0\n2 6 1.4 0 0 0\n";
  const struct {
    const char* block;
    std::string text;
  } cases[] = {
      {"the atom block", "t\n2\n0 0.5\n10 10 10\n1 6 0 0 0 0\n1 6 1.4 0 0 0\n1 0 0 0\n2 0 0 0\n"},
      {"the velocity block", head + "2 0 0 0\n2 0 0 0\n"},
  };
  for (const auto& c : cases) {
    temp.write("coord.d", c.text);
    // The exception is caught by hand because its text matters: it must name the block with the
    // repeated number, which tells the two cases apart.
    try {
      read_coord_file(temp.file("coord.d"));
      ADD_FAILURE() << c.block << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("appears twice in ") + c.block), std::string::npos) << e.what();
    }
  }
}

TEST(XyzImport, LinesOfAnyLengthAreRead) {
  const TempDir temp;
  const fs::path p = temp.path() / "long.xyz";
  // 100000 exceeds the 65536 characters that read_text_line keeps, so the values are found only if
  // opening blanks do not count towards that limit.
  const std::string blanks(100000, ' ');
  // The Lattice key stands before the long run of x and so survives the cut. The temporary stream
  // is destroyed at the end of the statement, which writes out and closes the file before the
  // import.
  std::ofstream(p) << blanks << "2\nLattice=\"10 0 0 0 11 0 0 0 12\" " << std::string(100000, 'x') << "\n"
                   << blanks << "C 1 2 3" << blanks << "\nH 0 0 0\n";
  const Configuration c = import_xyz(p.string(), std::nullopt);
  ASSERT_EQ(c.atoms.size(), 2u);
  EXPECT_EQ(c.box, (std::array<double, 3>{10, 11, 12}));
  EXPECT_EQ(c.atoms[0].r, (std::array<double, 3>{1, 2, 3}));
}

TEST(XyzImport, RejectsWhatCannotRun) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  constexpr std::optional<std::array<double, 3>> no_box;
  constexpr std::optional<std::array<double, 3>> box_20{{20, 20, 20}};
  // A case without a Lattice gets box_20 where its fault lies elsewhere; otherwise the missing box
  // could be the reason for the refusal.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::array<double, 3>> box;
  } cases[] = {
      {"unknown element", "1\nLattice=\"10 0 0 0 10 0 0 0 10\"\nQq 0 0 0\n", no_box},
      {"no box", "1\nplain comment\nC 0 0 0\n", no_box},
      // A --box of no positive length once gave way to the Lattice unnoticed.
      {"explicit box not positive", "1\nLattice=\"10 0 0 0 10 0 0 0 10\"\nC 0 0 0\n", std::array<double, 3>{-5, -5, -5}},
      {"triclinic", "1\nLattice=\"10 1 0 0 10 0 0 0 10\"\nC 0 0 0\n", no_box},
      {"short file", "3\nLattice=\"10 0 0 0 10 0 0 0 10\"\nC 0 0 0\n", no_box},
      {"too many atoms", "7001\n\n", no_box},
      // Found by fuzzing: a position of inf was folded to nan and written as asterisks.
      {"infinite position", "2\n\nH 0 0 0\n2 0 0 inf", box_20},
      {"nan in the Lattice", "1\nLattice=\"nan 0 0 0 10 0 0 0 10\"\nC 0 0 0\n", no_box},
      {"infinite time", "1\nLattice=\"10 0 0 0 10 0 0 0 10\" Time=inf\nC 0 0 0\n", no_box},
      {"overflowing column count", "1\nProperties=species:S:2147483647:pos:R:3\nC 0 0 0\n", box_20},
      // The third coordinate would come from the next property.
      {"two position columns", "1\nProperties=species:S:1:pos:R:2:x:R:1\nC 0 0 0\n", box_20},
      {"two species columns", "1\nProperties=species:S:2:pos:R:3\nC C 0 0 0\n", box_20},
      {"atomic number with trailing letters", "1\n\n6x 0 0 0\n", box_20},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / "bad.xyz";
    // The file is overwritten for each case, and the temporary stream closes it before the import
    // opens it.
    std::ofstream(p) << c.text;
    EXPECT_THROW(import_xyz(p.string(), c.box), std::runtime_error) << c.name;
  }
}

}  // namespace
}  // namespace covmd::tools
