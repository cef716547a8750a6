// A user's run layout in a fresh temporary directory, for tests that run the
// built programs: <tmp>/run is the run directory and <tmp>/md/Spline holds the
// five neutral spline files, so that ../md/Spline/ resolves from the run.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/temp_dir.h"

namespace covmd::testing {

struct RunResult {
  int status;       // exit status, -1 when the program did not exit normally
  std::string out;  // standard output and standard error together
};

class RunDirectory {
 public:
  RunDirectory() {
    write_neutral_splines(dir_, "md/Spline/");
    std::filesystem::create_directories(dir_.path() / "run");
  }

  void write(const std::string& name, const std::string& text) const { dir_.write("run/" + name, text); }
  std::string read(const std::string& name) const { return dir_.read("run/" + name); }
  bool exists(const std::string& name) const { return dir_.exists("run/" + name); }
  std::string path() const { return dir_.file("run"); }
  void remove_spline(const std::string& name) const { std::filesystem::remove(dir_.path() / "md/Spline" / name); }

  // Copies input.d and coord.d of an example run directory.
  void copy_example(const std::string& example_dir) const {
    for (const char* name : {"input.d", "coord.d"}) {
      std::ifstream in(example_dir + "/" + name);
      std::ostringstream text;
      text << in.rdbuf();
      write(name, text.str());
    }
  }

  // Runs `command` (a program and its arguments, already quoted) in the run directory.
  RunResult run(const std::string& command) const {
    const std::string line = "cd '" + path() + "' && " + command + " > ../stdout.txt 2>&1 < /dev/null";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir_.read("stdout.txt")};
  }

 private:
  TempDir dir_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace covmd::testing
