/*
 * Writes and reads single frames of extended XYZ text, with lattice vector a along x and b in the
 * xy plane in both directions. The writer spreads box and tilt over the nine Lattice numbers, and
 * the reader takes them back from the same places. The reader handles the comment line before the
 * atoms, because its Properties key decides which columns hold species and position. The first
 * fault ends the reading with an exception that names path and line. Velocity and energy columns
 * are written but not read back, and positions are returned as they stand in the file, unfolded.
 */
#include "tools/common/xyz.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/common_n.h"
#include "tools/common/elements.h"
#include "tools/common/text_lines.h"

namespace covmd::tools {
namespace {

// The value of key= in an extended XYZ comment line, quotes removed; empty when absent.
std::string key_value(const std::string& comment, const std::string& key) {
  std::size_t at = 0;
  // A match counts only at the start of the comment or after a blank. Looking for Time in
  // "MyTime=1 Time=2" passes over the first hit, which follows a y, and returns 2.
  while ((at = comment.find(key + "=", at)) != std::string::npos) {
    if (at == 0 || comment[at - 1] == ' ' || comment[at - 1] == '\t') break;
    at += key.size();
  }
  if (at == std::string::npos) return "";
  std::size_t start = at + key.size() + 1;
  // A quoted value may contain blanks and runs to the closing quote, or to the end of the line
  // when that quote is missing.
  if (start < comment.size() && comment[start] == '"') {
    const std::size_t end = comment.find('"', start + 1);
    return comment.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  const std::size_t end = comment.find_first_of(" \t", start);
  return comment.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The whole of `text` as a finite real; false for anything else (an empty
// text, trailing characters, inf, nan, an overflow).
bool finite_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so 6x leaves end on the x and is refused.
  // An overflow comes back as an infinity, which isfinite turns down.
  return *end == '\0' && std::isfinite(value);
}

// The whole of `text` as a decimal count of at most four digits; -1 for anything else.
int small_count(const std::string& text) {
  // Four digits keep atoi far from overflow; a sign fails the digit test below.
  if (text.empty() || text.size() > 4) return -1;
  for (const char ch : text)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
  return std::atoi(text.c_str());
}

// An element symbol or an atomic number; 0 when the word is neither.
int species_number(const std::string& word) {
  // A leading digit settles the reading as a number: 6x gives -1, raised to 0, and is not tried as
  // a symbol.
  if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) return std::max(small_count(word), 0);
  return atomic_number(word);
}

}  // namespace

void write_extxyz_frame(std::FILE* out, const Configuration& c, const std::vector<double>* energies,
                        bool with_velocities) {
  std::fprintf(out, "%zu\n", c.atoms.size());
  // The numbers are a = (box0, 0, 0), b = (tilt0, box1, 0), c = (tilt1, tilt2, box2).
  if (c.tilt[0] != 0.0 || c.tilt[1] != 0.0 || c.tilt[2] != 0.0)
    std::fprintf(out, "Lattice=\"%.11g 0 0 %.11g %.11g 0 %.11g %.11g %.11g\" Properties=species:S:1:pos:R:3", c.box[0],
                 c.tilt[0], c.box[1], c.tilt[1], c.tilt[2], c.box[2]);
  else
    std::fprintf(out, "Lattice=\"%.11g 0 0 0 %.11g 0 0 0 %.11g\" Properties=species:S:1:pos:R:3", c.box[0],
                 c.box[1], c.box[2]);
  // Properties must announce the columns in the order the atom loop prints them, velocity before
  // energy.
  if (with_velocities) std::fprintf(out, ":vel:R:3");
  if (energies != nullptr) std::fprintf(out, ":energy:R:1");
  std::fprintf(out, " Time=%.11g pbc=\"T T T\"\n", c.time);
  for (std::size_t k = 0; k < c.atoms.size(); ++k) {
    const Atom& a = c.atoms[k];
    std::fprintf(out, "%-2s %18.11f %18.11f %18.11f", element_symbol(a.z), a.r[0], a.r[1], a.r[2]);
    if (with_velocities) std::fprintf(out, " %18.11e %18.11e %18.11e", a.v[0], a.v[1], a.v[2]);
    if (energies != nullptr) std::fprintf(out, " %18.11f", (*energies)[k]);
    std::fputc('\n', out);
  }
}

Configuration read_xyz_frame(const std::string& path, bool& has_lattice) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string line;
  int number = 1;
  // number is captured by reference, so the message names the line current at the call; it is
  // therefore raised before the next line is read.
  const auto fail = [&](const std::string& why) {
    throw std::runtime_error(path + " line " + std::to_string(number) + ": " + why);
  };
  const auto next_line = [&](std::string& text) { return read_text_line(in, text); };
  if (!next_line(line)) fail("the file is empty");
  long count = 0;
  {
    std::istringstream words(line);
    if (!(words >> count) || count < 1) fail("expected the atom count");
  }
  // Checked before the atom loop, so an oversized count is refused without reading or storing any
  // atom.
  if (count > npmax) fail(std::to_string(count) + " atoms is more than covmd's capacity of " + std::to_string(npmax));
  std::string comment;
  ++number;
  if (!next_line(comment)) fail("missing comment line");

  Configuration c;
  has_lattice = false;
  const std::string lattice = key_value(comment, "Lattice");
  if (!lattice.empty()) {
    std::istringstream words(lattice);
    double m[9];
    std::string word;
    // The numbers are taken as words so that finite_number can refuse nan or trailing letters.
    for (double& v : m)
      if (!(words >> word) || !finite_number(word, v)) fail("Lattice needs nine numbers");
    if (words >> word) fail("Lattice needs nine numbers");
    // a = (m0, m1, m2), b = (m3, m4, m5), c = (m6, m7, m8).
    if (m[1] != 0 || m[2] != 0 || m[5] != 0)
      fail("only lattices with a along x and b in the xy plane can be imported");
    // For "10 0 0 2.5 11 0 -3 4 12" the box is 10, 11, 12 and the tilt 2.5, -3, 4.
    c.box = {m[0], m[4], m[8]};
    c.tilt = {m[3], m[6], m[7]};
    has_lattice = true;
  }
  // Columns of species and positions from Properties (default: species, then pos).
  int species_column = 0, position_column = 1;
  const std::string properties = key_value(comment, "Properties");
  if (!properties.empty()) {
    std::istringstream fields(properties);
    std::string name, kind, width;
    int column = 0;
    // Once Properties is present the default columns no longer apply; -1 marks a property not yet
    // named.
    species_column = position_column = -1;
    // column is the running sum of widths: id:I:1:species:S:1:pos:R:3 puts species in column 1 and
    // pos in column 2.
    while (std::getline(fields, name, ':') && std::getline(fields, kind, ':') && std::getline(fields, width, ':')) {
      const int columns = small_count(width);
      if (columns < 1 || column + columns > 9999)
        fail("Properties gives " + name + " '" + width + "' columns (1 or more, at most 9999 in all)");
      // The reader takes one species column and three position columns; any
      // other width would read the neighbouring property as a coordinate.
      if ((name == "species" && columns != 1) || (name == "pos" && columns != 3))
        fail("Properties gives " + name + " '" + width + "' columns (species takes 1, pos 3)");
      if (name == "species") species_column = column;
      if (name == "pos") position_column = column;
      column += columns;
    }
    if (species_column < 0 || position_column < 0) fail("Properties must name species and pos");
  }
  const std::string time = key_value(comment, "Time");
  if (!time.empty() && !finite_number(time, c.time)) fail("Time '" + time + "' is not a finite number");

  for (long k = 0; k < count; ++k) {
    ++number;
    if (!next_line(line)) fail("the file ends before all " + std::to_string(count) + " atoms");
    std::istringstream words(line);
    std::vector<std::string> columns;
    for (std::string w; words >> w;) columns.push_back(w);
    // position_column + 2 is the last coordinate, so the default layout needs at least four words;
    // further words are ignored.
    if (static_cast<int>(columns.size()) <= std::max(species_column, position_column + 2)) fail("too few columns");
    Atom a;
    a.z = species_number(columns[species_column]);
    // small_count lets numbers up to 9999 through, so the upper bound is needed here as well.
    if (a.z < 1 || a.z > max_element) fail("unknown element '" + columns[species_column] + "'");
    for (int d = 0; d < 3; ++d)
      if (!finite_number(columns[position_column + d], a.r[d]))
        fail("'" + columns[position_column + d] + "' is not a finite number");
    c.atoms.push_back(a);
  }
  return c;
}

}  // namespace covmd::tools
