// covmd-plot: draws the total and potential energy per atom and the
// temperature against time from output.d into a PNG file, with gnuplot.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/plot/energy_plot.h"

int main(int argc, char** argv) {
  std::string input = "output.d", png = "energy.png", title = "covmd run";
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "-o" && k + 1 < argc) {
      png = argv[++k];
    } else if (arg == "--title" && k + 1 < argc) {
      title = argv[++k];
    } else if (arg[0] != '-') {
      input = arg;
    } else {
      std::fputs("usage: covmd-plot [OUTPUT_D] [-o PNG] [--title TEXT]\n"
                 "  Draws energies per atom and temperature against time from OUTPUT_D\n"
                 "  (default output.d) into PNG (default energy.png). Needs gnuplot.\n",
                 arg == "-h" || arg == "--help" ? stdout : stderr);
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }
  try {
    const auto reports = covmd::tools::read_reports(input);
    if (reports.empty()) throw std::runtime_error(input + " holds no step reports");
    const std::string script = covmd::tools::plot_script(reports, png, title);
    // The command is fixed; file names reach gnuplot only inside the quoted script.
    // Its standard output is discarded: when the PNG cannot be opened, gnuplot
    // goes on and would write the image there.
    std::FILE* gnuplot = popen("gnuplot > /dev/null", "w");
    if (gnuplot == nullptr) throw std::runtime_error("cannot start gnuplot");
    std::fwrite(script.data(), 1, script.size(), gnuplot);
    const int status = pclose(gnuplot);
    if (status != 0) throw std::runtime_error("gnuplot failed (is it installed? Debian package gnuplot-nox)");
    std::printf("wrote %s from %zu reports\n", png.c_str(), reports.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "covmd-plot: %s\n", e.what());
    return 1;
  }
  return 0;
}
