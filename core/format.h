// Number forms of every text covmd writes.
//
// Fixed-width forms (right-aligned, asterisks when the value does not fit):
//   Iw    integer
//   Fw.d  fixed point; a leading 0 below 1 unless the field is one column short
//   Ew.d  0.ddddE+xx, mantissa in [0.1, 1); a three-digit exponent replaces the E
// Free format: every line starts with a blank; an integer is a blank and its
// digits, a real a blank, a sign column and up to nine significant digits with a
// decimal point always present; a line that would pass 80 columns wraps.
//
// Both builders write into fixed buffers, so formatting never allocates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace covmd {

// One line of fixed-width fields.
class Line {
 public:
  static constexpr int capacity = 512;

  Line& text(std::string_view s);
  Line& i(long long value, int width);
  Line& f(double value, int width, int decimals);
  Line& e(double value, int width, int digits);
  Line& clear();

  std::string_view view() const { return {buffer_, static_cast<std::size_t>(length_)}; }

 private:
  void append(std::string_view s);
  char buffer_[capacity];
  int length_ = 0;
};

// One or more free-format lines; the text always ends with a newline.
class FreeLine {
 public:
  static constexpr int capacity = 1024;
  static constexpr int max_columns = 80;

  FreeLine();
  FreeLine& text(std::string_view s);
  FreeLine& integer(long long value);
  FreeLine& real(double value);
  // Ends the current line; the next item starts a new line with its blank.
  FreeLine& newline();

  // The finished text, newline included.
  std::string_view view();
  // The finished lines without their newlines, as FatalError carries them.
  std::vector<std::string> lines();

 private:
  void item(std::string_view s);
  char buffer_[capacity];
  int length_ = 0;
  int line_start_ = 0;
};

// Width of an I field for values up to `largest`: `minimum`, or the digits of
// `largest` when it has more, so that a field widens only when it must.
int field_width(long long largest, int minimum);

// Single fields, for tests and for callers that need one value.
std::string format_i(long long value, int width);
std::string format_f(double value, int width, int decimals);
std::string format_e(double value, int width, int digits);
std::string free_real(double value);  // the real item without its leading blank

}  // namespace covmd
