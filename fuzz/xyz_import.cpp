// covmd-build's XYZ import, on to the coord.d it writes, which must read back:
// a file the tool accepts must give a coord.d that the engine's reader takes.
//
// A first byte 'B' gives the import an explicit 20 A box, as --box does; any
// other first byte leaves the box to the file's Lattice. The rest is the XYZ file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "fuzz/fuzz_support.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = covmd::fuzz::as_text(data, size);
  const bool explicit_box = !text.empty() && text[0] == 'B';
  if (!text.empty()) text.remove_prefix(1);
  static const std::string directory = covmd::fuzz::private_subdirectory("build");
  covmd::fuzz::write_file(directory + "in.xyz", text);
  const std::optional<std::array<double, 3>> box =
      explicit_box ? std::optional<std::array<double, 3>>{{20.0, 20.0, 20.0}} : std::nullopt;
  try {
    const covmd::tools::Configuration c = covmd::tools::import_xyz(directory + "in.xyz", box);
    covmd::tools::write_coord_file(c, directory + "coord.d");
  } catch (const std::runtime_error&) {
    return 0;
  }
  try {
    covmd::tools::read_coord_file(directory + "coord.d");
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "the written coord.d does not read back: %s\n", error.what());
    std::abort();
  }
  return 0;
}
