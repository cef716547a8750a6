// Neutral spline files (every correction zero) in a scratch directory of the
// benchmark's own, named after the program and its process id, removed at
// the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace covmd::bench
