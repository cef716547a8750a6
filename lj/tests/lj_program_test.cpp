// The Lennard-Jones term in whole runs of covmd: its energy reaches output.d,
// and its two stops end the program with their messages and exit status 1.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "tests/run_directory.h"

namespace {

using Result = covmd::testing::RunResult;

// Runs covmd on the given input; the result's text is standard output followed by output.d.
Result run(const std::string& input, const std::string& coord) {
  covmd::testing::RunDirectory dir;
  dir.write("input.d", input);
  dir.write("coord.d", coord);
  Result r = dir.run("'" COVMD_BINARY "'");
  r.out += dir.read("output.d");
  return r;
}

// coord.d with the given atom lines (argon, class 0) and zero derivatives.
std::string coord(double box, const std::string& atoms, int count) {
  std::string text = "argon\n" + std::to_string(count) + "\n0.0 1.0\n";
  text += std::to_string(box) + " " + std::to_string(box) + " " + std::to_string(box) + "\n" + atoms;
  for (int block = 0; block < 4; ++block)
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + " 0 0 0\n";
  return text;
}

const char* const argon_line = "18 39.948 120.0 3.4\n";

TEST(LjProgram, PairEnergyReachesTheReport) {
  // Two atoms 4 A apart, static run: the step-0 line holds V(4) - V(8.5) per atom.
  const Result r = run(std::string("0 1 8 1\n0.5 0.5 100.0\n1\n") + argon_line,
                       coord(20.0, "1 18 0.0 0.0 0.0 0\n2 18 0.0 0.0 4.0 0\n", 2));
  ASSERT_EQ(r.status, 0) << r.out;
  const auto raw = [](double s) {
    const double x6 = std::pow(3.4 / s, 6);
    return 4.0 * 120.0 / 11605.0 * (x6 * x6 - x6);
  };
  const double expected = (raw(4.0) - raw(8.5)) / 2.0;
  const std::size_t at = r.out.find("\n     0 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::istringstream line(r.out.substr(at + 1));
  int step = -1;
  double total = 0.0;
  double potential = 0.0;
  line >> step >> total >> potential;
  EXPECT_EQ(step, 0);
  EXPECT_NEAR(potential, expected, 2e-8);  // F14.8
  EXPECT_LT(potential, -0.002);
}

TEST(LjProgram, StopsEndWithStatusOne) {
  std::string dense;
  for (int a = 0; a < 1500; ++a)
    dense += std::to_string(a + 1) + " 18 " + std::to_string(0.35 * (a % 12)) + " " +
             std::to_string(0.35 * ((a / 12) % 12)) + " " + std::to_string(0.35 * (a / 144)) + " 0\n";
  struct Case {
    const char* name;
    std::string input, coord, message;
  };
  const Case cases[] = {
      {"table too short for 2.5 sigma", "0 1 8 1\n0.5 0.5 100.0\n1\n18 39.948 120.0 4.0\n",
       coord(30.0, "1 18 0.0 0.0 0.0 0\n2 18 0.0 0.0 4.0 0\n", 2), " kmax,i,j:  10000 5 5\n"},
      {"pair list full", std::string("0 1 8 1\n0.5 0.5 100.0\n1\n") + argon_line, coord(20.0, dense, 1500),
       " LJ neighbor array=  1000001\n increase nmabig and recompile\n (CMake option COVMD_NMABIG)\n"},
      {"box smaller than twice the list radius", std::string("0 1 8 1\n0.5 0.5 100.0\n1\n") + argon_line,
       coord(17.9, "1 18 0.0 0.0 0.0 0\n2 18 0.0 0.0 4.0 0\n", 2),
       " *** CHECK_BOX: Periodic box size is too small\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.input, c.coord);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
