// The five spline-file readers together, with the completion of the tables
// and the check that the files belong together.
//
// An input is the five files separated by lines "%%", in the order
// inter2d_iv.d, inter3d_iv_new.d, inter3d_ch.d, inter3d_h.d, inter3dtors.d.
#include <cstdint>

#include "core/fatal.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/load_splines.h"

namespace {

constexpr const char* file_names[5] = {"inter2d_iv.d", "inter3d_iv_new.d", "inter3d_ch.d", "inter3d_h.d",
                                       "inter3dtors.d"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pieces = covmd::fuzz::split_files(covmd::fuzz::as_text(data, size), 5);
  static const std::string directory = covmd::fuzz::private_subdirectory("Spline");
  for (int k = 0; k < 5; ++k) covmd::fuzz::write_file(directory + file_names[k], pieces[k]);
  try {
    covmd::fuzz::load_spline_files(directory);
  } catch (const covmd::FatalError&) {
  }
  return 0;
}
