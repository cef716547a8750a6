// The reader of the optional split conjugation table, through the parameter
// set-up: the input is conj_split.d, beside five neutral spline files.
#include <cstdint>

#include "core/fatal.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/load_splines.h"

namespace {

constexpr const char* neutral_files[5][2] = {{"inter2d_iv.d", "7\n0 0 0 0\n"},
                                             {"inter3d_iv_new.d", "7\n"},
                                             {"inter3d_ch.d", "7\n"},
                                             {"inter3d_h.d", "7\n"},
                                             {"inter3dtors.d", "7\n"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string directory = [] {
    const std::string d = covmd::fuzz::private_subdirectory("Spline");
    for (const auto& f : neutral_files) covmd::fuzz::write_file(d + f[0], f[1]);
    return d;
  }();
  covmd::fuzz::write_file(directory + "conj_split.d", covmd::fuzz::as_text(data, size));
  try {
    covmd::fuzz::load_spline_files(directory);
  } catch (const covmd::FatalError&) {
  }
  return 0;
}
