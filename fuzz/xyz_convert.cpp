// covmd-xyz's readers: the snapshots of xmol.d with the energy blocks of
// pair_energy.d, and a coord.d, each converted to extended XYZ.
//
// An input is xmol.d, a line "%%", pair_energy.d, a line "%%", coord.d; an
// empty pair_energy.d piece converts the snapshots without energies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "fuzz/fuzz_support.h"
#include "tools/common/configuration.h"
#include "tools/common/xyz.h"
#include "tools/xyz/snapshots.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string directory = covmd::fuzz::private_subdirectory("xyz");
  const auto pieces = covmd::fuzz::split_files(covmd::fuzz::as_text(data, size), 3);
  covmd::fuzz::write_file(directory + "xmol.d", pieces[0]);
  covmd::fuzz::write_file(directory + "pair_energy.d", pieces[1]);
  covmd::fuzz::write_file(directory + "coord.d", pieces[2]);
  std::FILE* out = std::fopen((directory + "out.xyz").c_str(), "w");
  if (out == nullptr) std::abort();
  try {
    covmd::tools::convert_snapshots(directory + "xmol.d", pieces[1].empty() ? "" : directory + "pair_energy.d", out);
  } catch (const std::runtime_error&) {
  }
  try {
    covmd::tools::write_extxyz_frame(out, covmd::tools::read_coord_file(directory + "coord.d"), nullptr, true);
  } catch (const std::runtime_error&) {
  }
  std::fclose(out);
  return 0;
}
