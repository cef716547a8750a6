// covmd-plot's reading of the step reports of output.d and the gnuplot
// script made from them (gnuplot itself is not run).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/plot/energy_plot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = covmd::fuzz::private_subdirectory("plot") + "output.d";
  covmd::fuzz::write_file(path, covmd::fuzz::as_text(data, size));
  try {
    const auto reports = covmd::tools::read_reports(path);
    // Every report becomes one data line between the script's header and its end marker.
    const std::string script = covmd::tools::plot_script(reports, "energy.png", "title");
    std::size_t lines = 0;
    for (const char c : script) lines += c == '\n';
    if (lines < reports.size()) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
