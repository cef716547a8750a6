// A benchmark run on neutral spline files (every correction zero): the files
// in a scratch directory of the benchmark's own, named after the program and
// its process id and removed at the end, and the set-up of a run on them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_support.h"
#include "core/run_files.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/gear.h"
#include "tools/common/configuration.h"
#include "tools/splines/spline_fit.h"

namespace covmd::bench {

class SplineDirectory {
 public:
  explicit SplineDirectory(const std::string& prefix) {
    namespace fs = std::filesystem;
    path_ = (fs::temp_directory_path() / (prefix + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(path_);
    static const tools::KnotTable no_corrections;
    tools::write_spline_files(no_corrections, path_, 1);
  }
  ~SplineDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SplineDirectory(const SplineDirectory&) = delete;
  SplineDirectory& operator=(const SplineDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The set-up of a run of configuration c (setpp, par_mod, setpc, setgle) and
// its start-up force evaluation with the initial accelerations.
inline void start_run(const tools::Configuration& c, const RunSettings& s, const SplineDirectory& splines) {
  load_state(c, s, 39.948);
  open_spline_files(splines.path());
  setpp();
  par_mod();
  start_integrator();
  Silence quiet;
  model();
  setr2();
}

}  // namespace covmd::bench
