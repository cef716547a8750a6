// Line input of the tools' text readers, with a bound on the length of a line
// so that no file can make a reader hold more than that in memory.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>

namespace covmd::tools {

inline constexpr std::streamsize max_text_line = 65536;

// Reads the next line of `in` without its line end; false at the end of the
// input. A longer line throws std::runtime_error starting with `where`.
inline bool read_text_line(std::istream& in, std::string& line, const std::string& where) {
  static char buffer[max_text_line + 1];
  in.getline(buffer, sizeof buffer);
  if (in.fail() && !in.bad()) {
    if (in.eof() && in.gcount() == 0) return false;
    if (!in.eof())
      throw std::runtime_error(where + ": the line is longer than " + std::to_string(max_text_line) + " characters");
  }
  if (in.bad()) return false;
  line.assign(buffer, static_cast<std::size_t>(in.gcount() - (in.eof() ? 0 : 1)));  // without the line end
  return true;
}

}  // namespace covmd::tools
