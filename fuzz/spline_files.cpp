// The five spline-file readers together, with the completion of the tables
// and the check that the files belong together.
//
// An input is the five files separated by lines "%%", in the order
// inter2d_iv.d, inter3d_iv_new.d, inter3d_ch.d, inter3d_h.d, inter3dtors.d.
#include <cstdint>

#include "bondorder/bondorder.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/run_files.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* file_names[5] = {"inter2d_iv.d", "inter3d_iv_new.d", "inter3d_ch.d", "inter3d_h.d",
                                       "inter3dtors.d"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pieces = covmd::fuzz::split_files(covmd::fuzz::as_text(data, size), 5);
  static const std::string directory = covmd::fuzz::private_subdirectory("Spline");
  for (int k = 0; k < 5; ++k) covmd::fuzz::write_file(directory + file_names[k], pieces[k]);
  covmd::clear_state();
  covmd::setin();
  covmd::reset_params();
  try {
    covmd::open_spline_files(directory);
    covmd::param();
  } catch (const covmd::FatalError&) {
  }
  covmd::close_run_files();
  return 0;
}
