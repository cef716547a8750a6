#include "core/record_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/fatal.h"

namespace covmd {

RecordReader::~RecordReader() { close(); }

bool RecordReader::open(const std::string& path, const std::string& name) {
  close();
  name_ = name;
  file_ = std::fopen(path.c_str(), "r");
  in_line_ = false;
  need_line_ = true;
  record_number_ = 0;
  line_number_ = 0;
  return file_ != nullptr;
}

void RecordReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

int RecordReader::next_char() {
  const int c = std::fgetc(file_);
  // A read error (a directory in the file's place, a failing disk) is not the end of the file.
  if (c == EOF && std::ferror(file_) != 0) throw FatalError("cannot read " + name_);
  return c;
}

// A line ends at a newline, at the end of the file, or at a carriage return
// just before either (the line ends of other systems).
bool RecordReader::is_line_end(int c) {
  if (c == '\n' || c == EOF) return true;
  if (c != '\r') return false;
  const int after = next_char();
  if (after == '\n' || after == EOF) return true;
  std::ungetc(after, file_);
  return false;
}

// Skips what is left of the current line and enters the next one; false at
// the end of the file.
bool RecordReader::start_line() {
  if (file_ == nullptr) return false;
  if (in_line_) {
    int c;
    do c = next_char();
    while (c != '\n' && c != EOF);
    in_line_ = false;
    if (c == EOF) return false;
  }
  const int c = next_char();
  if (c == EOF) return false;
  std::ungetc(c, file_);
  in_line_ = true;
  ++line_number_;
  return true;
}

void RecordReader::begin_record() {
  need_line_ = true;
  ++record_number_;
}

bool RecordReader::next_token(std::string& token) {
  const auto separator = [](int c) { return c == ' ' || c == '\t' || c == ','; };
  int c;
  for (;;) {
    if (need_line_ || !in_line_) {
      if (!start_line()) return false;
      need_line_ = false;
    }
    do c = next_char();
    while (separator(c));
    if (!is_line_end(c)) break;
    in_line_ = false;
  }
  token.clear();
  bool too_long = false;
  for (; !separator(c) && !is_line_end(c); c = next_char()) {
    if (token.size() < max_token_length)
      token.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  if (c != ' ' && c != '\t' && c != ',') in_line_ = false;
  if (too_long)
    fail("'" + token.substr(0, 20) + "...' is longer than " + std::to_string(max_token_length) + " characters");
  return true;
}

namespace {

// [sign] digits, nothing else: strtol alone would also take leading white
// space and stop at a NUL byte inside the token.
bool is_integer_token(const std::string& t) {
  std::size_t k = t.size() > 0 && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (k == t.size()) return false;
  for (; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  return true;
}

}  // namespace

bool RecordReader::read(int& value) {
  std::string token;
  if (!next_token(token)) return false;
  if (!is_integer_token(token)) fail("'" + token + "' is not an integer");
  errno = 0;
  const long v = std::strtol(token.c_str(), nullptr, 10);
  if (errno != 0 || v < -2147483647L - 1 || v > 2147483647L) fail("'" + token + "' is not an integer");
  value = static_cast<int>(v);
  return true;
}

namespace {

// [sign] digits [. [digits]] | [sign] . digits, then an optional exponent
// letter (E or D, either case) with [sign] digits.
bool is_real_token(const std::string& t) {
  std::size_t k = 0;
  const auto digits = [&] {
    const std::size_t start = k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    return k - start;
  };
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  std::size_t mantissa_digits = digits();
  if (k < t.size() && t[k] == '.') {
    ++k;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E' || t[k] == 'd' || t[k] == 'D')) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    if (digits() == 0) return false;
  } else if (k < t.size() && (t[k] == '+' || t[k] == '-')) {
    // A signed exponent without its letter, as written for three-digit exponents (0.1-100).
    ++k;
    if (digits() == 0) return false;
  }
  return k == t.size();
}

// The token in the form strtod reads: D exponents as E, and the letter put back
// before a signed exponent that has none.
std::string c_form(const std::string& token) {
  std::string text;
  for (std::size_t k = 0; k < token.size(); ++k) {
    const char c = token[k];
    const bool exponent_sign = k > 0 && (c == '+' || c == '-') && ((token[k - 1] >= '0' && token[k - 1] <= '9') || token[k - 1] == '.');
    if (exponent_sign) text += 'e';
    text += (c == 'd' || c == 'D') ? 'e' : c;
  }
  return text;
}

}  // namespace

bool RecordReader::read(double& value) {
  std::string token;
  if (!next_token(token)) return false;
  if (!is_real_token(token)) fail("'" + token + "' is not a number");
  const double v = std::strtod(c_form(token).c_str(), nullptr);
  if (!std::isfinite(v)) fail("'" + token + "' is out of range");
  value = v;
  return true;
}

bool RecordReader::read_line(std::string& line, std::size_t max_chars) {
  begin_record();
  if (!start_line()) return false;
  line.clear();
  for (int c = next_char(); !is_line_end(c); c = next_char())
    if (line.size() < max_chars) line.push_back(static_cast<char>(c));
  in_line_ = false;
  need_line_ = true;
  return true;
}

void RecordReader::ends_early(const char* what) const {
  throw FatalError(name_ + ": the file ends inside " + what + " (record " + std::to_string(record_number_) + ")");
}

void RecordReader::fail(const std::string& message) const {
  throw FatalError(name_ + ", record " + std::to_string(record_number_) + " (line " +
                   std::to_string(line_number_) + "): " + message);
}

}  // namespace covmd
