/*
 * Turns the report lines of a text file into numbers, and those into a gnuplot script that carries
 * its data inline. read_reports keeps the lines that open with five numbers; plot_script prints
 * each report as a row whose column order its plot commands rely on.
 */
#include "tools/plot/energy_plot.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/common/text_lines.h"

namespace covmd::tools {
namespace {

// A gnuplot single-quoted string: only the quote itself needs doubling.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // A line break would end the gnuplot command in the middle of the string.
    if (c == '\n' || c == '\r') throw std::runtime_error("a file name or title must not contain a line break");
    q += c == '\'' ? std::string("''") : std::string(1, c);
  }
  return q + "'";
}

}  // namespace

std::vector<Report> read_reports(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Report> reports;
  std::string line;
  while (read_text_line(in, line)) {
    std::istringstream words(line);
    Report r{};
    double time_step = 0.0;
    // time_step is extracted just to reach the time field behind it.
    if (!(words >> r.step >> r.total_energy >> r.potential_energy >> r.temperature >> time_step)) continue;
    std::string time;
    words >> time;
    // The time is taken as a word because an overflowed field holds asterisks, which would not
    // extract as a number.
    r.time = time.empty() || time[0] == '*' ? 0.0 : std::atof(time.c_str());
    reports.push_back(r);
  }
  return reports;
}

std::string plot_script(const std::vector<Report>& reports, const std::string& png_path, const std::string& title) {
  std::ostringstream s;
  s << "set terminal pngcairo size 900,700 enhanced font ',10'\n"
    << "set output " << quoted(png_path) << "\n"
    << "$reports << EOD\n";
  char row[160];
  for (const Report& r : reports) {
    // Time is column 5, so "using 5:2" draws the total energy against time.
    std::snprintf(row, sizeof row, "%d %.10g %.10g %.10g %.10g\n", r.step, r.total_energy, r.potential_energy,
                  r.temperature, r.time);
    s << row;
  }
  s << "EOD\n"
    << "set multiplot layout 2,1 title " << quoted(title) << "\n"
    << "set grid\nset xlabel 'time (fs)'\nset ylabel 'energy per atom (eV)'\n"
    << "plot $reports using 5:2 with lines title 'total', $reports using 5:3 with lines title 'potential'\n"
    << "set ylabel 'temperature (K)'\n"
    << "plot $reports using 5:4 with lines title 'temperature'\n"
    << "unset multiplot\nset output\n";
  return s.str();
}

}  // namespace covmd::tools
