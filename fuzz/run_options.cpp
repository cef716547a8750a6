// The reader of the options file on arbitrary bytes: it either gives options
// within their ranges or stops with a message naming the file and the line.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/fatal.h"
#include "core/run_options.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = covmd::fuzz::private_subdirectory("work") + "options.d";
  covmd::fuzz::write_file(path, covmd::fuzz::as_text(data, size));
  try {
    const covmd::RunOptions options = covmd::read_run_options(path, "options.d");
    if (options.checkpoint_interval < 0) std::abort();
    const covmd::BarostatOptions& o = options.barostat;
    if (!(o.coupling_time > 0.0) || !(o.compressibility > 0.0) || o.interval < 1) std::abort();
    for (double p : o.stress)
      if (!std::isfinite(p)) std::abort();
  } catch (const covmd::FatalError& error) {
    if (error.lines.size() != 1 || error.lines[0].rfind("*** options.d line ", 0) != 0) std::abort();
  }
  return 0;
}
