// End-to-end minimisation: the built program relaxes the example diamond cell
// with a vacancy (examples/relax) in a temporary run directory with neutral
// spline files in ../md/Spline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_directory.h"

namespace {

using covmd::testing::lines_of;
using covmd::testing::RunDirectory;
using covmd::testing::RunResult;
using covmd::testing::starts_with;

// The example relaxation in a fresh run directory.
class RelaxDirectory : public RunDirectory {
 public:
  RelaxDirectory() { copy_example(COVMD_EXAMPLE_DIR); }
  RunResult run() const { return RunDirectory::run("'" COVMD_BINARY "'"); }
};

double value_after(const std::string& line, const char* prefix) { return std::stod(line.substr(std::strlen(prefix))); }

struct Atom {
  int number, z, atom_class;
  double r[3];
};

// Block A of a coord.d: the atom records after the four header records.
std::vector<Atom> atoms_of(const std::string& coord) {
  const std::vector<std::string> lines = lines_of(coord);
  const int np = std::stoi(lines.at(1));
  std::vector<Atom> atoms;
  for (int k = 0; k < np; ++k) {
    std::istringstream in(lines.at(4 + k));
    Atom a{};
    in >> a.number >> a.z >> a.r[0] >> a.r[1] >> a.r[2] >> a.atom_class;
    atoms.push_back(a);
  }
  return atoms;
}

TEST(RunMode6, RelaxesTheVacancyCellWithItsLinesInOrder) {
  RelaxDirectory dir;
  const std::vector<Atom> before = atoms_of(dir.read("coord.d"));
  const RunResult result = dir.run();
  ASSERT_EQ(result.status, 0) << result.out;

  // Each line is one of the run's kinds; the minimiser's own lines come in order.
  const std::vector<std::string> lines = lines_of(result.out);
  std::vector<std::string> sequence;
  int progress_lines = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (line.empty() || starts_with(line, " kend=")) continue;
    if (starts_with(line, "  ITER")) {
      ++progress_lines;
      ASSERT_TRUE(k + 1 < lines.size() && lines[k + 1].empty()) << "an empty line follows a progress line";
      if (sequence.back() != "ITER") sequence.push_back("ITER");
      continue;
    }
    if (starts_with(line, "  INITIAL ENERGY IS "))
      sequence.push_back("INITIAL");
    else if (line == " N IN CONMIN=  183")
      sequence.push_back("N");
    else if (starts_with(line, " nflag= ")) {
      sequence.push_back("nflag");
      // The tabulated pair functions keep the gradient test out of reach, so
      // the search ends at the evaluation limit (see the README).
      EXPECT_EQ(line, " nflag=  1");
    }
    else if (starts_with(line, " minimum energy= "))
      sequence.push_back("minimum");
    else
      ADD_FAILURE() << "unexpected line: " << line;
  }
  const std::vector<std::string> expected = {"INITIAL", "N", "ITER", "nflag", "minimum"};
  EXPECT_EQ(sequence, expected) << result.out;
  EXPECT_GE(progress_lines, 1);
  EXPECT_TRUE(starts_with(lines.back(), " minimum energy= ")) << "the driver's line ends the output";

  double initial = 0.0;
  double minimum = 0.0;
  for (const std::string& line : lines) {
    if (starts_with(line, "  INITIAL ENERGY IS ")) initial = value_after(line, "  INITIAL ENERGY IS ");
    if (starts_with(line, " minimum energy= ")) minimum = value_after(line, " minimum energy= ");
  }
  // 63 carbon atoms near -7.37 eV each, less the broken bonds of the vacancy.
  EXPECT_LT(minimum, initial - 1.0);
  EXPECT_LT(minimum / 63, -7.2);
  EXPECT_GT(minimum / 63, -7.370);

  // coord.d holds the relaxed, folded positions; fixed atoms are where they were.
  const std::vector<Atom> after = atoms_of(dir.read("coord.d"));
  ASSERT_EQ(after.size(), before.size());
  const double half_box = 7.132 / 2;
  int fixed = 0;
  int moved = 0;
  for (std::size_t k = 0; k < after.size(); ++k) {
    SCOPED_TRACE("atom " + std::to_string(k + 1));
    EXPECT_EQ(after[k].atom_class, before[k].atom_class);
    double shift = 0.0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::fabs(after[k].r[c]), half_box);
      shift = std::fmax(shift, std::fabs(after[k].r[c] - before[k].r[c]));
    }
    if (before[k].atom_class == 2) {
      ++fixed;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(after[k].r[c], before[k].r[c]);
    } else if (shift > 1e-3) {
      ++moved;
    }
  }
  EXPECT_EQ(fixed, 2);
  EXPECT_GT(moved, 50) << "bath and plain moving atoms both relax";
}

// A second minimisation from the written coord.d starts at the energy the
// first one ended with: the positions written are those of the last evaluation.
TEST(RunMode6, ContinuedRunStartsAtTheMinimumEnergy) {
  RelaxDirectory dir;
  const RunResult first = dir.run();
  ASSERT_EQ(first.status, 0) << first.out;
  const RunResult second = dir.run();
  ASSERT_EQ(second.status, 0) << second.out;
  double minimum = 0.0;
  for (const std::string& line : lines_of(first.out))
    if (starts_with(line, " minimum energy= ")) minimum = value_after(line, " minimum energy= ");
  double initial = 0.0;
  for (const std::string& line : lines_of(second.out))
    if (starts_with(line, "  INITIAL ENERGY IS ")) initial = value_after(line, "  INITIAL ENERGY IS ");
  ASSERT_NE(minimum, 0.0);
  EXPECT_NEAR(initial, minimum, 1e-5);
}

}  // namespace
