// The set-up of a run from input.d and coord.d: reading, the checks, the
// energy models' set-up, the box check and the start-up force evaluation.
//
// An input is input.d, the separator line "%%", then coord.d. The run
// directory is private, with the neutral spline set at ../md/Spline/ (the
// spline readers have a target of their own); the step loop is never entered.
#include <cstdint>
#include <string>

#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/run_files.h"
#include "driver/run.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string run_directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  covmd::fuzz::make_paths_absolute(argc, argv);
  run_directory = covmd::fuzz::private_subdirectory("run");
  covmd::testing::write_neutral_splines(covmd::fuzz::private_directory(), "md/Spline/");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const covmd::testing::WorkingDirectory in_run_directory(run_directory);
  const auto files = covmd::fuzz::split_files(covmd::fuzz::as_text(data, size), 2);
  covmd::fuzz::write_file("input.d", files[0]);
  covmd::fuzz::write_file("coord.d", files[1]);
  covmd::clear_state();
  covmd::reset_params();
  try {
    covmd::set_up();
    covmd::start_dynamics();
  } catch (const covmd::FatalError&) {
  }
  covmd::close_run_files();
  return 0;
}
