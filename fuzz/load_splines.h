// The engine's reading of a spline set, shared by the targets that feed it.
#pragma once

#include <string>

#include "bondorder/bondorder.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/run_files.h"

namespace covmd::fuzz {

// Reads the five spline files of `directory` (ending in a slash) through the
// parameter set-up, from a cleared state; a fatal stop is thrown as FatalError
// after the files are closed.
inline void load_spline_files(const std::string& directory) {
  clear_state();
  setin();
  reset_params();
  struct CloseFiles {
    ~CloseFiles() { close_run_files(); }
  } close_files;
  open_spline_files(directory);
  param();
}

}  // namespace covmd::fuzz
