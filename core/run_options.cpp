// The options file is read as a stream of characters, so a line of any length
// (a long comment) costs no more memory than its words; a word is kept up to
// max_word_length characters and a line up to max_words words, bounds no
// valid option comes near.
#include "core/run_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/fatal.h"

namespace covmd {
namespace {

constexpr std::size_t max_word_length = 256;
constexpr std::size_t max_words = 32;

// The values of one option line, with what a parser needs to name a fault.
struct OptionLine {
  std::string_view file;
  int number = 0;
  std::string keyword;
  std::vector<std::string> values;

  [[noreturn]] void fail(const std::string& message) const {
    throw FatalError("*** " + std::string(file) + " line " + std::to_string(number) + ": " + message);
  }
};

// Value parsers shared by the rows of the table.

// A whole number of at least `least`.
int whole_number(const OptionLine& line, const std::string& value, int least) {
  bool digits = !value.empty();
  for (char c : value) digits = digits && c >= '0' && c <= '9';
  errno = 0;
  const long v = digits ? std::strtol(value.c_str(), nullptr, 10) : 0;
  if (!digits || errno != 0 || v < least || v > 2147483647L)
    line.fail("'" + line.keyword + "' takes a whole number of at least " + std::to_string(least) + ", not '" +
              value + "'");
  return static_cast<int>(v);
}

// A finite real number.
double real_number(const OptionLine& line, const std::string& value) {
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (value.empty() || end != begin + value.size() || errno == ERANGE || !std::isfinite(v))
    line.fail("'" + line.keyword + "' takes a real number, not '" + value + "'");
  return v;
}

// The index of `value` among `names` (count of them).
int one_of(const OptionLine& line, const std::string& value, const char* const* names, int count) {
  std::string all;
  for (int k = 0; k < count; ++k) {
    if (value == names[k]) return k;
    all += (k == 0 ? "" : k + 1 == count ? " or " : ", ") + std::string(names[k]);
  }
  line.fail("'" + line.keyword + "' takes " + all + ", not '" + value + "'");
}

struct Keyword {
  const char* name;
  std::size_t least_values;  // the keyword takes from least_values to most_values values
  std::size_t most_values;
  void (*parse)(const OptionLine& line, RunOptions& options);
};

const Keyword keywords[] = {
    {"checkpoint_interval", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.checkpoint_interval = whole_number(line, line.values[0], 1);
     }},
    {"deform", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"x", "y", "z", "xy", "xz", "yz"};
       options.deform = static_cast<DeformAxis>(1 + one_of(line, line.values[0], names, 6));
     }},
    {"strain_rate", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.strain_rate = real_number(line, line.values[0]);
     }},
    {"strain_kind", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"engineering", "true"};
       options.strain_kind = static_cast<StrainKind>(one_of(line, line.values[0], names, 2));
     }},
    {"lateral", 1, 4,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"fixed", "barostat"};
       static const char* const axes[] = {"x", "y", "z"};
       options.lateral = static_cast<LateralAxes>(one_of(line, line.values[0], names, 2));
       if (options.lateral == LateralAxes::fixed && line.values.size() > 1)
         line.fail("'lateral fixed' takes no axes, found '" + line.values[1] + "'");
       for (std::size_t k = 1; k < line.values.size(); ++k) {
         const int a = one_of(line, line.values[k], axes, 3);
         if (options.lateral_axes[a]) line.fail("'lateral' names axis '" + line.values[k] + "' twice");
         options.lateral_axes[a] = true;
       }
     }},
    {"relax_cell", 1, 7,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"isotropic", "axes", "full"};
       options.relax_cell = static_cast<CellRelaxation>(1 + one_of(line, line.values[0], names, 3));
       // none: 0 GPa; one value: a hydrostatic pressure; six: the tensor
       const std::size_t n = line.values.size() - 1;
       if (n != 0 && n != 1 && n != 6)
         line.fail("'relax_cell' takes a pressure or the six components xx yy zz yz xz xy after its form, found " +
                   std::to_string(n) + " values");
       if (n == 1)
         for (int k = 0; k < 3; ++k) options.relax_stress[k] = real_number(line, line.values[1]);
       if (n == 6)
         for (int k = 0; k < 6; ++k) options.relax_stress[k] = real_number(line, line.values[1 + k]);
     }},
};

constexpr std::size_t keyword_count = sizeof keywords / sizeof keywords[0];

// "1 value", "3 values", "1 to 6 values".
std::string value_count(const Keyword& keyword) {
  const std::string most = std::to_string(keyword.most_values) + (keyword.most_values == 1 ? " value" : " values");
  if (keyword.least_values == keyword.most_values) return most;
  return std::to_string(keyword.least_values) + " to " + most;
}

// Reads the words of the next line into `line`; false at the end of the file.
bool read_option_line(std::FILE* file, OptionLine& line) {
  line.keyword.clear();
  line.values.clear();
  int c = std::fgetc(file);
  if (c == EOF) {
    if (std::ferror(file) != 0) throw FatalError("cannot read " + std::string(line.file));
    return false;
  }
  ++line.number;
  std::string word;
  std::size_t words = 0;
  const auto end_word = [&] {
    if (word.empty()) return;
    if (++words > max_words) line.fail("more than " + std::to_string(max_words) + " words on the line");
    if (words == 1)
      line.keyword = word;
    else
      line.values.push_back(word);
    word.clear();
  };
  bool comment = false;
  for (; c != EOF && c != '\n'; c = std::fgetc(file)) {
    if (comment) continue;
    if (c == '#') {
      comment = true;
      end_word();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      end_word();
    } else if (word.size() == max_word_length) {
      line.fail("a word longer than " + std::to_string(max_word_length) + " characters");
    } else {
      word.push_back(static_cast<char>(c));
    }
  }
  if (std::ferror(file) != 0) throw FatalError("cannot read " + std::string(line.file));
  end_word();
  return true;
}

struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

}  // namespace

RunOptions read_run_options(const std::string& path, const std::string& name) {
  RunOptions options;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    if (errno == ENOENT) return options;
    throw FatalError("cannot open " + name);
  }
  const FileCloser closer{file};
  int first_line[keyword_count] = {};
  OptionLine line;
  line.file = name;
  while (read_option_line(file, line)) {
    if (line.keyword.empty()) continue;
    std::size_t k = 0;
    while (k < keyword_count && line.keyword != keywords[k].name) ++k;
    if (k == keyword_count) line.fail("unknown keyword '" + line.keyword + "'");
    if (first_line[k] != 0)
      line.fail("keyword '" + line.keyword + "' repeated (first on line " + std::to_string(first_line[k]) + ")");
    first_line[k] = line.number;
    const Keyword& keyword = keywords[k];
    if (line.values.size() < keyword.least_values)
      line.fail("'" + line.keyword + "' needs " + value_count(keyword) + ", found " +
                std::to_string(line.values.size()));
    if (line.values.size() > keyword.most_values)
      line.fail("'" + line.keyword + "' takes " + value_count(keyword) + ", found " +
                std::to_string(line.values.size()) + ": '" + line.values[keyword.most_values] + "' is one too many");
    keyword.parse(line, options);
  }
  return options;
}

}  // namespace covmd
