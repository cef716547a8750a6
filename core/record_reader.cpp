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
  line_.clear();
  pos_ = 0;
  need_line_ = true;
  record_number_ = 0;
  line_number_ = 0;
  return file_ != nullptr;
}

void RecordReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool RecordReader::next_line() {
  if (file_ == nullptr) return false;
  line_.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(file_)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line_.size() == max_line_length) {
      ++line_number_;
      fail("the line is longer than " + std::to_string(max_line_length) + " characters");
    }
    line_.push_back(static_cast<char>(c));
  }
  // A read error (a directory in the file's place, a failing disk) is not the end of the file.
  if (std::ferror(file_) != 0) throw FatalError("cannot read " + name_);
  if (!any) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ++line_number_;
  pos_ = 0;
  return true;
}

void RecordReader::begin_record() {
  need_line_ = true;
  ++record_number_;
}

bool RecordReader::next_token(std::string& token) {
  for (;;) {
    if (need_line_) {
      if (!next_line()) return false;
      need_line_ = false;
    }
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t' || line_[pos_] == ',')) ++pos_;
    if (pos_ < line_.size()) break;
    need_line_ = true;
  }
  const std::size_t start = pos_;
  while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t' && line_[pos_] != ',') ++pos_;
  token.assign(line_, start, pos_ - start);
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

bool RecordReader::read_line(std::string& line) {
  begin_record();
  if (!next_line()) return false;
  need_line_ = true;
  line = line_;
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
