// covmd-splines' knot table, the fit and the five files it writes, read back
// by the engine's spline readers: a table the tool accepts must give files the
// engine accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/fatal.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/load_splines.h"
#include "tools/common/errors.h"
#include "tools/splines/spline_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string directory = covmd::fuzz::private_subdirectory("Spline");
  static covmd::tools::KnotTable table;
  table = {};
  std::istringstream in{std::string(covmd::fuzz::as_text(data, size))};
  try {
    covmd::tools::read_knot_table(in, table);
    covmd::tools::write_spline_files(table, directory, 1);
  } catch (const std::runtime_error&) {
    return 0;
  }
  try {
    covmd::fuzz::load_spline_files(directory);
  } catch (const covmd::FatalError& error) {
    std::fprintf(stderr, "the engine refuses the tool's files: %s\n", covmd::tools::message_of(error).c_str());
    std::abort();
  }
  return 0;
}
