// Line input of the tools' text readers. A line may have any length, but only
// its first max_text_line characters after the blanks that open it are kept;
// the rest is skipped unread, so that no file can make a reader hold more than
// that in memory. Every value of the line-oriented formats the tools read sits
// at the start of its line.
#pragma once

#include <istream>
#include <string>

namespace covmd::tools {

inline constexpr std::size_t max_text_line = 65536;

// Reads the next line of `in` without its line end (a carriage return before
// the newline included); false at the end of the input or on a read error.
inline bool read_text_line(std::istream& in, std::string& line) {
  line.clear();
  std::istream::int_type c = in.get();
  if (c == std::istream::traits_type::eof()) return false;
  while (c == ' ' || c == '\t') c = in.get();
  for (; c != std::istream::traits_type::eof() && c != '\n'; c = in.get())
    if (line.size() < max_text_line) line.push_back(static_cast<char>(c));
  if (in.bad()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace covmd::tools
