// Reading the step reports of output.d and drawing them with gnuplot.
#pragma once

#include <string>
#include <vector>

namespace covmd::tools {

struct Report {
  int step;
  double total_energy;      // eV per atom
  double potential_energy;  // eV per atom
  double temperature;       // K
  double time;              // fs since the start of the run (0 where the field overflowed)
};

// The report lines of output.d (header lines and unreadable lines are skipped).
std::vector<Report> read_reports(const std::string& path);

// The gnuplot script that draws the energies per atom and the temperature
// against time into the PNG file `png_path`.
std::string plot_script(const std::vector<Report>& reports, const std::string& png_path, const std::string& title);

}  // namespace covmd::tools
