// The tools as a user runs them: build a system, run covmd on it, convert and
// plot the results.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/run_directory.h"

namespace {

using covmd::testing::RunDirectory;

std::string tool(const char* name) { return std::string("'") + COVMD_BINARY_DIR + "/" + name + "'"; }

struct Refusal {
  const char* arguments;
  const char* message;
};

// Each command line of `program` fails with status 1 and says `message`.
void expect_refusals(RunDirectory& dir, const char* program, std::initializer_list<Refusal> cases) {
  for (const Refusal& c : cases) {
    const auto r = dir.run(tool(program) + " " + c.arguments);
    EXPECT_EQ(r.status, 1) << program << " " << c.arguments;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << program << " " << c.arguments << "\n" << r.out;
  }
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Commands, BuildRunConvertAndPlot) {
  RunDirectory dir;
  auto r = dir.run(tool("covmd-build") +
                   " diamond --cells 2 2 2 --temperature 300 --input --steps 20 --report 5 --snapshot 10");
  ASSERT_EQ(r.status, 0) << r.out;
  r = dir.run(tool("covmd"));
  ASSERT_EQ(r.status, 0) << r.out;
  r = dir.run(tool("covmd-xyz"));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string trajectory = dir.read("trajectory.xyz");
  EXPECT_EQ(count_of(trajectory, "Lattice=\"7.132 0 0 0 7.132 0 0 0 7.132\""), 2);  // snapshots at steps 10 and 20
  EXPECT_EQ(count_of(trajectory, "\nC "), 128);
  EXPECT_NE(trajectory.find(":energy:R:1"), std::string::npos);

  r = dir.run(tool("covmd-xyz") + " --coord coord.d -o final.xyz");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(dir.read("final.xyz"), "\nC "), 64);

  r = dir.run(tool("covmd-plot") + " output.d -o energy.png");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string png = dir.read("energy.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // A PNG that cannot be created fails the plot, and no image reaches standard output.
  r = dir.run("(" + tool("covmd-plot") + " output.d -o no-such-directory/energy.png 2> err.txt)");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.size(), 0u) << "standard output holds " << r.out.size() << " bytes";
  EXPECT_NE(dir.read("err.txt").find("covmd-plot: gnuplot failed"), std::string::npos) << dir.read("err.txt");
}

TEST(Commands, RefusalsAreClearAndWriteNothing) {
  RunDirectory dir;
  dir.write("lattice.xyz", "1\nLattice=\"10 0 0 0 10 0 0 0 10\"\nC 0 0 0\n");
  expect_refusals(dir, "covmd-build",
                  {
                      {"diamond --cells 10 10 10", "more than covmd's capacity of 7000"},
                      {"fcc --element Qq --a 5", "unknown element 'Qq'"},
                      {"diamond --a 1e308", "box lengths must be positive and finite"},  // beyond the largest number
                      // Values given on the command line, once replaced by the defaults unnoticed.
                      {"diamond --cells 0 2 2", "cell counts must be at least 1"},
                      {"silicon --a -5.4", "the lattice constant must be positive"},
                      {"xyz --file lattice.xyz --box -10 -10 -10", "box lengths must be positive"},
                  });
  EXPECT_FALSE(dir.exists("coord.d"));

  ASSERT_EQ(dir.run(tool("covmd-build") + " silicon").status, 0);
  const std::string silicon = dir.read("coord.d");
  dir.write("input.d", "the user's input.d\n");
  auto r = dir.run(tool("covmd-build") + " germanium");  // would replace coord.d
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("use --force"), std::string::npos) << r.out;
  // Refused with --force too: neither file is replaced.
  r = dir.run(tool("covmd-build") + " fluid --element Kr --count 10 --side 20 --input --force");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("give --lj Kr"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.read("coord.d") == silicon) << "coord.d was replaced";
  EXPECT_EQ(dir.read("input.d"), "the user's input.d\n");
}

// A conversion that fails leaves the files it was given and an existing output as they were.
TEST(Commands, FailedConversionKeepsTheFiles) {
  RunDirectory dir;
  ASSERT_EQ(dir.run(tool("covmd-build") + " diamond").status, 0);
  const std::string coord = dir.read("coord.d");
  dir.write("trajectory.xyz", "an earlier trajectory\n");
  dir.write("xmol.d", "title\n   64    3    0    0\n");  // cut short

  expect_refusals(dir, "covmd-xyz",
                  {
                      {"--coord coord.d -o coord.d", "the output coord.d is the input coord.d"},
                      {"--xmol xmol.d", "xmol.d: the file ends inside a snapshot time record"},
                      {"--xmol missing.d", "cannot open missing.d"},
                      {"--xmol xmol.d --energies no-such-energies.d", "cannot open no-such-energies.d"},
                  });
  EXPECT_TRUE(dir.read("coord.d") == coord) << "coord.d was changed";
  EXPECT_EQ(dir.read("trajectory.xyz"), "an earlier trajectory\n");
  EXPECT_FALSE(dir.exists("trajectory.xyz.tmp"));

  // An output that is a link is written through, not replaced by a file.
  std::filesystem::create_symlink("frames.xyz", std::filesystem::path(dir.path()) / "link.xyz");
  ASSERT_EQ(dir.run(tool("covmd-xyz") + " --coord coord.d -o link.xyz").status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(dir.path()) / "link.xyz"));
  EXPECT_EQ(count_of(dir.read("frames.xyz"), "\nC "), 64);

  // Standard output as the output gets the frames alone, not the summary line as well.
  ASSERT_EQ(dir.run("(" + tool("covmd-xyz") + " --coord coord.d -o /dev/stdout > piped.xyz)").status, 0);
  ASSERT_EQ(dir.run(tool("covmd-xyz") + " --coord coord.d -o direct.xyz").status, 0);
  EXPECT_EQ(dir.read("piped.xyz"), dir.read("direct.xyz"));
}

// Output that cannot be written (here to a full device) fails the tool instead of being lost quietly.
TEST(Commands, WriteErrorsAreFailures) {
  namespace fs = std::filesystem;
  RunDirectory dir;
  ASSERT_EQ(dir.run(tool("covmd-build") + " diamond").status, 0);
  const fs::path run = dir.path();
  fs::create_directory(run / "splines");
  for (const char* name : {"splines/inter3d_ch.d", "input.d", "full.xyz"}) fs::create_symlink("/dev/full", run / name);
  dir.write("knots.txt", "bicubic 1 2 2 0.5 0 0\n");
  const struct {
    const char* tool;
    const char* arguments;
    const char* message;
  } cases[] = {
      {"covmd-splines", "knots.txt -o splines", "cannot write splines/inter3d_ch.d"},
      {"covmd-build", "diamond --input --force", "cannot write ./input.d"},
      {"covmd-xyz", "--coord coord.d -o full.xyz", "cannot write full.xyz"},
  };
  for (const auto& c : cases) {
    const auto r = dir.run(tool(c.tool) + " " + c.arguments);
    EXPECT_EQ(r.status, 1) << c.tool << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.tool << "\n" << r.out;
  }
}

// Every tool: --help prints the usage on standard output and succeeds; a
// command line it cannot understand prints the usage on standard error and
// ends with status 2.
TEST(Commands, HelpAndUsageErrors) {
  const struct {
    const char* tool;
    const char* arguments;
    int status;
  } cases[] = {
      {"covmd-build", "--help", 0},
      {"covmd-build", "diamond -h", 0},
      {"covmd-build", "", 2},
      {"covmd-build", "diamond --no-such-option", 2},
      {"covmd-build", "diamond --cells 2 x 2", 2},
      {"covmd-build", "diamond --a", 2},
      {"covmd-build", "fluid --count 5 --side inf", 2},
      {"covmd-build", "diamond --temperature nan", 2},
      {"covmd-build", "fluid --count 4294967306 --side 30", 2},  // not 10 by wrapping round
      {"covmd-build", "no-such-structure", 2},
      {"covmd-xyz", "--help", 0},
      {"covmd-xyz", "--no-such-option", 2},
      {"covmd-xyz", "--coord coord.d --energies pair_energy.d", 2},  // one form or the other
      {"covmd-xyz", "--xmol xmol.d --coord coord.d", 2},
      {"covmd-plot", "--help", 0},
      {"covmd-plot", "--no-such-option", 2},
      {"covmd-splines", "--help", 0},
      {"covmd-splines", "", 2},
      {"covmd-splines", "table.txt --no-such-option", 2},
      {"covmd-splines", "table.txt --type-code x", 2},
      {"covmd-splines", "table.txt --type-code ''", 2},
  };
  RunDirectory dir;
  for (const auto& c : cases) {
    const std::string command = tool(c.tool) + " " + c.arguments;
    const std::string line = "cd '" + dir.path() + "' && " + command + " > out.txt 2> err.txt < /dev/null";
    const int raw = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << command;
    const std::string usage = std::string("usage: ") + c.tool;
    const std::string out = dir.read("out.txt");
    const std::string err = dir.read("err.txt");
    const std::string& with_usage = c.status == 0 ? out : err;
    EXPECT_NE(with_usage.find(usage), std::string::npos) << command << "\n" << out << err;
    EXPECT_EQ(c.status == 0 ? err : out, "") << command;
  }
  EXPECT_FALSE(dir.exists("coord.d"));
}

}  // namespace
