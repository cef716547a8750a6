/*
 * Formats numbers as text in fixed-size buffers, either right-aligned in columns of given width or
 * in free format. Line appends column fields, shows asterisks for a value that does not fit and
 * cuts text at its capacity. FreeLine adds blank-led items, starts a new line when the current one
 * would grow too long and leaves out an item for which the buffer has no room. The format
 * functions at the end return single fields as strings.
 */
#include "core/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace covmd {
namespace {

// Writes `width` asterisks or the right-aligned `body` into out; returns the length.
int fit(char* out, const char* body, int body_length, int width) {
  if (body_length > width) {
    std::memset(out, '*', width);
    return width;
  }
  const int pad = width - body_length;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, body, body_length);
  return width;
}

int write_i(char* out, long long value, int width) {
  char body[32];
  const int n = std::snprintf(body, sizeof body, "%lld", value);
  return fit(out, body, n, width);
}

int write_f(char* out, double value, int width, int decimals) {
  // A length one above the width makes fit write asterisks without reading the empty body; write_e
  // uses the same device.
  if (!std::isfinite(value)) return fit(out, "", width + 1, width);
  // The largest double has 309 digits before the point, which leaves room for 89 decimals and the
  // terminator.
  char digits[400];
  int n = std::snprintf(digits, sizeof digits, "%.*f", decimals, std::fabs(value));
  // The sign depends on the rounded digits, so -0.004 with two decimals becomes 0.00 without a
  // minus.
  bool all_zero = true;
  for (int k = 0; k < n; ++k)
    if (digits[k] >= '1' && digits[k] <= '9') all_zero = false;
  const bool negative = std::signbit(value) && !all_zero;
  char body[410];
  int length = 0;
  if (negative) body[length++] = '-';
  std::memcpy(body + length, digits, n);
  length += n;
  // The leading zero of a value below 1 goes only when the field is one short.
  if (length == width + 1 && digits[0] == '0' && n > 1 && digits[1] == '.') {
    // Moves the text from the point onwards over the zero, behind any minus: -0.25 in four columns
    // becomes -.25.
    std::memmove(body + (negative ? 1 : 0), body + (negative ? 2 : 1), length - (negative ? 2 : 1));
    --length;
  }
  return fit(out, body, length, width);
}

int write_e(char* out, double value, int width, int digits) {
  if (!std::isfinite(value) || digits < 1) return fit(out, "", width + 1, width);
  char body[64];
  int length = 0;
  if (std::signbit(value) && value != 0.0) body[length++] = '-';
  int exponent = 0;
  // Holds the digits without a point, so at most 48 may be asked for.
  char mantissa[48];
  if (value == 0.0) {
    std::memset(mantissa, '0', digits);
  } else {
    // d.ddd...e+xx from the C library is correctly rounded; shift the point left.
    char scientific[64];
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, std::fabs(value));
    int k = 0;
    for (const char* p = scientific; *p != 'e'; ++p)
      if (*p != '.') mantissa[k++] = *p;
    // The exponent is read after rounding, and one is added because the point moves left: 9.996
    // with three digits gives 1.00e+01 and then 0.100E+02.
    exponent = std::atoi(std::strchr(scientific, 'e') + 1) + 1;
  }
  body[length++] = '0';
  body[length++] = '.';
  std::memcpy(body + length, mantissa, digits);
  length += digits;
  const int magnitude = std::abs(exponent);
  const char sign = exponent < 0 ? '-' : '+';
  // A three-digit exponent gives up the letter E, so the exponent part takes four columns either
  // way, as in E+04 and -119.
  if (magnitude < 100)
    length += std::snprintf(body + length, sizeof body - length, "E%c%02d", sign, magnitude);
  else
    length += std::snprintf(body + length, sizeof body - length, "%c%d", sign, magnitude);
  return fit(out, body, length, width);
}

// Sign column and magnitude of a free-format real.
int write_free_real(char* out, double value) {
  int length = 0;
  out[length++] = (std::signbit(value) && value != 0.0) ? '-' : ' ';
  if (std::isnan(value)) return length + std::snprintf(out + length, 16, "NaN");
  if (std::isinf(value)) return length + std::snprintf(out + length, 16, "Infinity");
  if (value == 0.0) {
    out[length++] = '0';
    out[length++] = '.';
    return length;
  }
  char scientific[32];
  // Nine significant digits are kept; the trailing zeros among them are dropped below, down to one
  // digit.
  std::snprintf(scientific, sizeof scientific, "%.8e", std::fabs(value));
  char digits[9];
  int k = 0;
  for (const char* p = scientific; *p != 'e'; ++p)
    if (*p != '.') digits[k++] = *p;
  const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
  int significant = 9;
  while (significant > 1 && digits[significant - 1] == '0') --significant;

  // The choice uses the rounded exponent, so 999999999.9 rounds up to 1.E+09 and leaves the plain
  // notation.
  if (exponent >= -4 && exponent < 9) {
    if (exponent < 0) {
      out[length++] = '0';
      out[length++] = '.';
      // For 0.00125 the exponent is -3, which puts two zeros between the point and the digits 125.
      for (int z = 0; z < -exponent - 1; ++z) out[length++] = '0';
      std::memcpy(out + length, digits, significant);
      length += significant;
    } else {
      // Zeros dropped before the point are put back: 1500 has two significant digits and is
      // written as 1500. with its point.
      for (int d = 0; d <= exponent; ++d) out[length++] = d < significant ? digits[d] : '0';
      out[length++] = '.';
      for (int d = exponent + 1; d < significant; ++d) out[length++] = digits[d];
    }
    return length;
  }
  out[length++] = digits[0];
  out[length++] = '.';
  std::memcpy(out + length, digits + 1, significant - 1);
  length += significant - 1;
  return length + std::snprintf(out + length, 16, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
}

}  // namespace

void Line::append(std::string_view s) {
  // What does not fit is cut off silently.
  const int n = static_cast<int>(s.size()) < capacity - length_ ? static_cast<int>(s.size()) : capacity - length_;
  std::memcpy(buffer_ + length_, s.data(), n);
  length_ += n;
}

Line& Line::clear() {
  length_ = 0;
  return *this;
}

Line& Line::text(std::string_view s) {
  append(s);
  return *this;
}

Line& Line::i(long long value, int width) {
  char field[capacity];
  // fit fills the whole width, so the width is capped at the size of the local field; f and e do
  // the same.
  append({field, static_cast<std::size_t>(write_i(field, value, width < capacity ? width : capacity))});
  return *this;
}

Line& Line::f(double value, int width, int decimals) {
  char field[capacity];
  append({field, static_cast<std::size_t>(write_f(field, value, width < capacity ? width : capacity, decimals))});
  return *this;
}

Line& Line::e(double value, int width, int digits) {
  char field[capacity];
  append({field, static_cast<std::size_t>(write_e(field, value, width < capacity ? width : capacity, digits))});
  return *this;
}

FreeLine::FreeLine() {
  buffer_[0] = ' ';
  length_ = 1;
}

void FreeLine::item(std::string_view s) {
  // An item goes in whole or not at all. The two extra characters are the line break and blank
  // that a wrap adds.
  if (length_ + static_cast<int>(s.size()) + 2 > capacity) return;
  // A line holding just its opening blank is not wrapped again, so an item longer than max_columns
  // gets a line of its own without an empty one before it.
  if (length_ - line_start_ + static_cast<int>(s.size()) > max_columns && length_ - line_start_ > 1) {
    buffer_[length_++] = '\n';
    line_start_ = length_;
    buffer_[length_++] = ' ';
  }
  std::memcpy(buffer_ + length_, s.data(), s.size());
  length_ += static_cast<int>(s.size());
}

FreeLine& FreeLine::text(std::string_view s) {
  item(s);
  return *this;
}

FreeLine& FreeLine::integer(long long value) {
  char field[32];
  const int n = std::snprintf(field, sizeof field, " %lld", value);
  item({field, static_cast<std::size_t>(n)});
  return *this;
}

FreeLine& FreeLine::real(double value) {
  char field[48];
  field[0] = ' ';
  const int n = 1 + write_free_real(field + 1, value);
  item({field, static_cast<std::size_t>(n)});
  return *this;
}

FreeLine& FreeLine::newline() {
  if (length_ + 2 > capacity) return *this;
  buffer_[length_++] = '\n';
  line_start_ = length_;
  buffer_[length_++] = ' ';
  return *this;
}

std::vector<std::string> FreeLine::lines() {
  std::vector<std::string> result;
  std::string_view text = view();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    result.emplace_back(text.substr(0, end));
    // view ends the text with a line break, so the search finds one for every line and this
    // removes the line together with its break.
    text.remove_prefix(end + 1);
  }
  return result;
}

// The closing line break is stored in the buffer, so a second call finds it there and adds no
// other. The result points into this object and must not outlive it.
std::string_view FreeLine::view() {
  if (length_ == 0 || buffer_[length_ - 1] != '\n') buffer_[length_++] = '\n';
  return {buffer_, static_cast<std::size_t>(length_)};
}

int field_width(long long largest, int minimum) {
  int digits = 1;
  for (long long v = largest < 0 ? -largest : largest; v >= 10; v /= 10) ++digits;
  // The minus takes a column too: -120 needs four.
  if (largest < 0) ++digits;
  return digits > minimum ? digits : minimum;
}

// The string copies the field while the temporary Line still exists.
std::string format_i(long long value, int width) { return std::string(Line().i(value, width).view()); }

std::string format_f(double value, int width, int decimals) {
  return std::string(Line().f(value, width, decimals).view());
}

std::string format_e(double value, int width, int digits) {
  return std::string(Line().e(value, width, digits).view());
}

// The sign column stays, so 2.5 comes back with a leading blank.
std::string free_real(double value) {
  char field[48];
  return std::string(field, write_free_real(field, value));
}

}  // namespace covmd
