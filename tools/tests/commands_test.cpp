// The tools as a user runs them: build a system, run covmd on it, convert and
// plot the results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = fs::temp_directory_path() / ("covmd_commands_" + std::to_string(::getpid()));
    fs::remove_all(top_);
    fs::create_directories(top_ / "md");
    fs::copy(fs::path(COVMD_SOURCE_DIR) / "md/Spline", top_ / "md/Spline");
    run_ = top_ / "run";
    fs::create_directories(run_);
  }
  void TearDown() override { fs::remove_all(top_); }

  // Runs a command in the run directory; returns its exit status.
  int run(const std::string& command) {
    const std::string line = "cd '" + run_.string() + "' && " + command + " > log.txt 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string read(const std::string& name) {
    std::ifstream in(run_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string tool(const char* name) { return std::string(COVMD_BINARY_DIR) + "/" + name; }

  fs::path top_, run_;
};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Commands, BuildRunConvertAndPlot) {
  ASSERT_EQ(run(tool("covmd-build") + " diamond --cells 2 2 2 --temperature 300 --input --steps 20 --report 5"
                " --snapshot 10"), 0) << read("log.txt");
  ASSERT_EQ(run(tool("covmd")), 0) << read("log.txt");
  ASSERT_EQ(run(tool("covmd-xyz")), 0) << read("log.txt");
  const std::string trajectory = read("trajectory.xyz");
  EXPECT_EQ(count_of(trajectory, "Lattice=\"7.132 0 0 0 7.132 0 0 0 7.132\""), 2);  // snapshots at steps 10 and 20
  EXPECT_EQ(count_of(trajectory, "\nC "), 128);
  EXPECT_NE(trajectory.find(":energy:R:1"), std::string::npos);

  ASSERT_EQ(run(tool("covmd-xyz") + " --coord coord.d -o final.xyz"), 0) << read("log.txt");
  EXPECT_EQ(count_of(read("final.xyz"), "\nC "), 64);

  ASSERT_EQ(run(tool("covmd-plot") + " output.d -o energy.png"), 0) << read("log.txt");
  const std::string png = read("energy.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(Commands, RefusalsAreClearAndWriteNothing) {
  EXPECT_EQ(run(tool("covmd-build") + " diamond --cells 10 10 10"), 1);
  EXPECT_NE(read("log.txt").find("more than covmd's capacity of 7000"), std::string::npos);
  EXPECT_EQ(run(tool("covmd-build") + " fcc --element Qq --a 5"), 1);
  EXPECT_NE(read("log.txt").find("unknown element 'Qq'"), std::string::npos);
  EXPECT_FALSE(fs::exists(run_ / "coord.d"));

  ASSERT_EQ(run(tool("covmd-build") + " silicon"), 0);
  EXPECT_EQ(run(tool("covmd-build") + " germanium"), 1);  // would replace coord.d
  EXPECT_NE(read("log.txt").find("use --force"), std::string::npos);
  EXPECT_EQ(run(tool("covmd-build") + " fluid --element Kr --count 10 --side 20 --input --force"), 1);
  EXPECT_NE(read("log.txt").find("give --lj Kr"), std::string::npos);
}

}  // namespace
