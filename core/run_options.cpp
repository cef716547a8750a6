// The options file is read as a stream of characters, so a line of any length
// (a long comment) costs no more memory than its words; a word is kept up to
// max_word_length characters and a line up to max_words words, bounds no
// valid option comes near.
#include "core/run_options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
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
  // A view of the caller's name, which must outlive this object.
  std::string_view file;
  // Counted from 1 over the whole file, blank and comment lines included, so that messages match
  // what an editor shows.
  int number = 0;
  std::string keyword;
  std::vector<std::string> values;

  // Being noreturn, it lets the parsers use it as their last statement or go on as if the value
  // were good.
  [[noreturn]] void fail(const std::string& message) const {
    throw FatalError("*** " + std::string(file) + " line " + std::to_string(number) + ": " + message);
  }
};

// Value parsers shared by the rows of the table.

// A whole number of at least `least`.
int whole_number(const OptionLine& line, const std::string& value, int least) {
  // Checking the characters first shuts out what strtol would accept by itself, such as a sign or
  // leading blanks: '+5' and '-1' are refused, '007' reads as 7.
  bool digits = !value.empty();
  for (char c : value) digits = digits && c >= '0' && c <= '9';
  errno = 0;
  const long v = digits ? std::strtol(value.c_str(), nullptr, 10) : 0;
  // errno catches what does not fit a long. The explicit bound is needed where long has 64 bits:
  // 3000000000 then converts without error but would not survive the cast to int.
  if (!digits || errno != 0 || v < least || v > 2147483647L)
    line.fail("'" + line.keyword + "' takes a whole number of at least " + std::to_string(least) + ", not '" +
              value + "'");
  return static_cast<int>(v);
}

// A real number written in full (no trailing characters), finite.
double real_number(const OptionLine& line, const std::string& value, const char* what) {
  char* end = nullptr;
  errno = 0;
  const double v = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
  // The end pointer must reach the end of the word, so '1.5x' is refused. ERANGE catches an
  // overflow such as 1e400, and isfinite the words 'inf' and 'nan', which strtod accepts. The
  // empty test comes first because `end` is still null in that case.
  if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE || !std::isfinite(v))
    line.fail("'" + line.keyword + "' takes " + what + ", not '" + value + "'");
  return v;
}

double positive_real(const OptionLine& line, const std::string& value) {
  const double v = real_number(line, value, "a positive number");
  // Zero is refused as well as negative numbers; real_number() has already refused what is not
  // finite.
  if (!(v > 0.0)) line.fail("'" + line.keyword + "' takes a positive number, not '" + value + "'");
  return v;
}

// A whole number from 0 to 2^64 - 1.
std::uint64_t seed_number(const OptionLine& line, const std::string& value) {
  std::uint64_t v = 0;
  // For an unsigned type from_chars takes no sign and reports overflow, so '-1' and
  // 18446744073709551616 both fail. The full 64-bit range is why whole_number() cannot serve here.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (value.empty() || error != std::errc() || end != value.data() + value.size())
    line.fail("'" + line.keyword + "' takes a whole number from 0 to 18446744073709551615, not '" + value + "'");
  return v;
}

// The index of `value` among `names`, a null-ended list.
int one_of(const OptionLine& line, const std::string& value, const char* const* names) {
  // The list for the message grows while the names are compared; for coupling_names it ends as
  // "off, isotropic, axes or full".
  std::string choices;
  for (int k = 0; names[k] != nullptr; ++k) {
    // The match is exact, including case. Callers cast the index to an enum, so a name list must
    // keep the order of the enumerators.
    if (value == names[k]) return k;
    choices += std::string(k == 0 ? "" : names[k + 1] == nullptr ? " or " : ", ") + names[k];
  }
  line.fail("'" + line.keyword + "' takes " + choices + ", not '" + value + "'");
}

// In the order of CellCoupling and BarostatScheme.
constexpr const char* coupling_names[] = {"off", "isotropic", "axes", "full", nullptr};
// options_text() indexes these two lists with the enum values, so the same order serves reading
// and writing.
constexpr const char* scheme_names[] = {"stochastic", "weak", nullptr};

// One row of the keyword table. read_run_options() checks the number of values against the two
// bounds before it calls `parse`, so a parser may use values[0] to values[least_values - 1]
// without a test of its own.
struct Keyword {
  const char* name;
  std::size_t least_values;  // the keyword takes from least_values to most_values values
  std::size_t most_values;
  void (*parse)(const OptionLine& line, RunOptions& options);
};

// A keyword's position here is also its index in first_line. Nothing else depends on the order of
// the rows, as check_barostat_lines() looks keywords up by name.
const Keyword keywords[] = {
    {"checkpoint_interval", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.checkpoint_interval = whole_number(line, line.values[0], 1);
     }},
    {"barostat", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.barostat.coupling = static_cast<CellCoupling>(one_of(line, line.values[0], coupling_names));
     }},
    {"barostat_scheme", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.barostat.scheme = static_cast<BarostatScheme>(one_of(line, line.values[0], scheme_names));
     }},
    {"pressure", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       const double p = real_number(line, line.values[0], "a pressure in GPa");
       // 'pressure 5' becomes the tensor 5 5 5 0 0 0, in the same array that 'stress' fills.
       for (int k = 0; k < 6; ++k) options.barostat.stress[k] = k < 3 ? p : 0.0;
     }},
    {"stress", 6, 6,
     [](const OptionLine& line, RunOptions& options) {
       // The components come in the order xx yy zz yz xz xy, so indices 3 to 5 are the shears.
       for (int k = 0; k < 6; ++k) options.barostat.stress[k] = real_number(line, line.values[k], "a stress in GPa");
     }},
    {"coupling_time", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.barostat.coupling_time = positive_real(line, line.values[0]);
     }},
    {"compressibility", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.barostat.compressibility = positive_real(line, line.values[0]);
     }},
    {"barostat_seed", 1, 1,
     [](const OptionLine& line, RunOptions& options) { options.barostat.seed = seed_number(line, line.values[0]); }},
    {"barostat_interval", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       options.barostat.interval = whole_number(line, line.values[0], 1);
     }},
    {"deform", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"x", "y", "z", "xy", "xz", "yz", nullptr};
       // The 1 skips DeformAxis::none, which has no word in the file: 'xy' is index 3 and gives
       // enumerator 4.
       options.deform = static_cast<DeformAxis>(1 + one_of(line, line.values[0], names));
     }},
    {"strain_rate", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       // The sign is free, so a negative rate is accepted.
       options.strain_rate = real_number(line, line.values[0], "a real number");
     }},
    {"strain_kind", 1, 1,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"engineering", "true", nullptr};
       options.strain_kind = static_cast<StrainKind>(one_of(line, line.values[0], names));
     }},
    {"lateral", 1, 4,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"fixed", "barostat", nullptr};
       static const char* const axes[] = {"x", "y", "z", nullptr};
       options.lateral = static_cast<LateralAxes>(one_of(line, line.values[0], names));
       // The table allows up to four values for the sake of 'barostat'; with 'fixed' any axis is
       // refused here.
       if (options.lateral == LateralAxes::fixed && line.values.size() > 1)
         line.fail("'lateral fixed' takes no axes, found '" + line.values[1] + "'");
       // 'lateral barostat x z' sets entries 0 and 2. With no axes named, all three stay false.
       for (std::size_t k = 1; k < line.values.size(); ++k) {
         const int a = one_of(line, line.values[k], axes);
         if (options.lateral_axes[a]) line.fail("'lateral' names axis '" + line.values[k] + "' twice");
         options.lateral_axes[a] = true;
       }
     }},
    {"relax_cell", 1, 7,
     [](const OptionLine& line, RunOptions& options) {
       static const char* const names[] = {"isotropic", "axes", "full", nullptr};
       // The 1 skips CellRelaxation::off, so 'isotropic', index 0, gives enumerator 1.
       options.relax_cell = static_cast<CellRelaxation>(1 + one_of(line, line.values[0], names));
       // none: 0 GPa; one value: a hydrostatic pressure; six: the tensor
       const std::size_t n = line.values.size() - 1;
       // The table can only bound the count from 1 to 7, which would let two to five numbers after
       // the form through.
       if (n != 0 && n != 1 && n != 6)
         line.fail("'relax_cell' takes a pressure or the six components xx yy zz yz xz xy after its form, found " +
                   std::to_string(n) + " values");
       // Only the diagonal is set; the shears keep their default of 0.
       if (n == 1)
         for (int k = 0; k < 3; ++k) options.relax_stress[k] = real_number(line, line.values[1], "a real number");
       if (n == 6)
         for (int k = 0; k < 6; ++k) options.relax_stress[k] = real_number(line, line.values[1 + k], "a real number");
     }},
};

constexpr std::size_t keyword_count = sizeof keywords / sizeof keywords[0];

// "1 value", "3 values", "1 to 6 values".
std::string value_count(const Keyword& keyword) {
  // The plural follows the larger number, so a range such as "1 to 4 values" reads correctly.
  const std::string most = std::to_string(keyword.most_values) + (keyword.most_values == 1 ? " value" : " values");
  if (keyword.least_values == keyword.most_values) return most;
  return std::to_string(keyword.least_values) + " to " + most;
}

// Reads the words of the next line into `line`; false at the end of the file.
bool read_option_line(std::FILE* file, OptionLine& line) {
  // Only the words are cleared; the file name and the running line number carry over from call to
  // call.
  line.keyword.clear();
  line.values.clear();
  int c = std::fgetc(file);
  // The end of the file counts only before a line's first character. A last line without a newline
  // is still returned, and the next call gives false.
  if (c == EOF) {
    if (std::ferror(file) != 0) throw FatalError("cannot read " + std::string(line.file));
    return false;
  }
  ++line.number;
  std::string word;
  // The keyword counts as a word too, so max_words leaves room for 31 values.
  std::size_t words = 0;
  const auto end_word = [&] {
    // Several blanks in a row, or a blank before '#', end no word.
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
    // The rest of a comment is read but not stored, so neither its length nor its words meet the
    // limits.
    if (comment) continue;
    if (c == '#') {
      comment = true;
      // '#' also ends a word it touches: 'pressure 5#x' gives the keyword and the value 5.
      end_word();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // A carriage return counts as a blank, so files with CRLF line ends read the same.
      end_word();
    } else if (word.size() == max_word_length) {
      // Tested before the character is added, so 256 characters pass and the 257th fails.
      line.fail("a word longer than " + std::to_string(max_word_length) + " characters");
    } else {
      word.push_back(static_cast<char>(c));
    }
  }
  // fgetc returns EOF for a read error too; without this test a line cut short by one would pass
  // as complete.
  if (std::ferror(file) != 0) throw FatalError("cannot read " + std::string(line.file));
  // The line's last word has no blank after it to end it.
  end_word();
  return true;
}

// Closes the file on every way out, including the FatalErrors thrown while a line is read. `file`
// must not be null.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

// The rules between the barostat's lines, once the whole file is read;
// first_line[k] is the line of keyword k, 0 when absent.
void check_barostat_lines(std::string_view file, const int (&first_line)[keyword_count], const RunOptions& options) {
  // 0 means that the keyword did not appear, since lines are numbered from 1.
  const auto line_of = [&first_line](const char* name) {
    for (std::size_t k = 0; k < keyword_count; ++k)
      if (std::string_view(keywords[k].name) == name) return first_line[k];
    return 0;
  };
  const auto fail = [file](int line, const std::string& message) {
    throw FatalError("*** " + std::string(file) + " line " + std::to_string(line) + ": " + message);
  };
  const int pressure = line_of("pressure");
  const int stress = line_of("stress");
  if (pressure != 0 && stress != 0)
    fail(std::max(pressure, stress), pressure > stress ? "'pressure' and 'stress' (line " + std::to_string(stress) +
                                                             ") exclude each other"
                                                       : "'stress' and 'pressure' (line " +
                                                             std::to_string(pressure) + ") exclude each other");
  // What counts is that a 'barostat' line exists, not what it says, so 'barostat off' lets the
  // other lines stand. Since the test waits for the whole file, the lines may come in any order.
  if (line_of("barostat") == 0)
    for (const char* name :
         {"barostat_scheme", "pressure", "stress", "coupling_time", "compressibility", "barostat_seed", "barostat_interval"})
      if (line_of(name) != 0) fail(line_of(name), "'" + std::string(name) + "' needs a 'barostat' line");
  const double* s = options.barostat.stress;
  // Shear components given as 0 pass with any coupling.
  if (stress != 0 && options.barostat.coupling != CellCoupling::full && (s[3] != 0.0 || s[4] != 0.0 || s[5] != 0.0))
    fail(stress, "'stress' with shear components (yz xz xy) needs 'barostat full'");
}

}  // namespace

RunOptions read_run_options(const std::string& path, const std::string& name) {
  RunOptions options;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    // Only a file that does not exist means defaults; one that cannot be opened for another
    // reason, such as its permissions, stops the run.
    if (errno == ENOENT) return options;
    throw FatalError("cannot open " + name);
  }
  // Made only after the null test, because the destructor closes without one.
  const FileCloser closer{file};
  int first_line[keyword_count] = {};
  OptionLine line;
  line.file = name;
  while (read_option_line(file, line)) {
    // A blank line or one with only a comment has no keyword, but its number has been counted.
    if (line.keyword.empty()) continue;
    std::size_t k = 0;
    while (k < keyword_count && line.keyword != keywords[k].name) ++k;
    if (k == keyword_count) line.fail("unknown keyword '" + line.keyword + "'");
    if (first_line[k] != 0)
      line.fail("keyword '" + line.keyword + "' repeated (first on line " + std::to_string(first_line[k]) + ")");
    // Stored for the repeat test above and for the rules between lines checked after the loop.
    first_line[k] = line.number;
    const Keyword& keyword = keywords[k];
    if (line.values.size() < keyword.least_values)
      line.fail("'" + line.keyword + "' needs " + value_count(keyword) + ", found " +
                std::to_string(line.values.size()));
    if (line.values.size() > keyword.most_values)
      line.fail("'" + line.keyword + "' takes " + value_count(keyword) + ", found " +
                std::to_string(line.values.size()) + ": '" + line.values[keyword.most_values] + "' is one too many");
    // The count of values has been checked by now, which the parsers rely on.
    keyword.parse(line, options);
  }
  // These rules need every line read, as a later line may supply what an earlier one requires.
  check_barostat_lines(name, first_line, options);
  return options;
}

std::string options_text(const RunOptions& options) {
  const RunOptions defaults;
  std::string text;
  char number[32];
  const auto real = [&number](double v) {
    // 17 significant digits give any double back exactly; 0.1 is written as 0.10000000000000001.
    // The longest result, with its leading blank, sign and three-digit exponent, has 25 characters
    // and fits the buffer.
    std::snprintf(number, sizeof number, " %.17g", v);
    return std::string(number);
  };
  if (options.checkpoint_interval != defaults.checkpoint_interval)
    text += "checkpoint_interval " + std::to_string(options.checkpoint_interval) + "\n";
  const BarostatOptions& o = options.barostat;
  const BarostatOptions& d = defaults.barostat;
  // With the coupling off, none of the barostat's other settings is written, because the reader
  // refuses those lines without a 'barostat' line.
  if (o.coupling != CellCoupling::off) {
    text += std::string("barostat ") + coupling_names[static_cast<int>(o.coupling)] + "\n";
    if (o.scheme != d.scheme) text += std::string("barostat_scheme ") + scheme_names[static_cast<int>(o.scheme)] + "\n";
    bool default_stress = true;
    for (int k = 0; k < 6; ++k) default_stress = default_stress && o.stress[k] == d.stress[k];
    // The target is written in full as 'stress', even if it was set by 'pressure': 5 GPa comes out
    // as 'stress 5 5 5 0 0 0'.
    if (!default_stress) {
      text += "stress";
      for (double p : o.stress) text += real(p);
      text += "\n";
    }
    if (o.coupling_time != d.coupling_time) text += "coupling_time" + real(o.coupling_time) + "\n";
    if (o.compressibility != d.compressibility) text += "compressibility" + real(o.compressibility) + "\n";
    if (o.seed != d.seed) text += "barostat_seed " + std::to_string(o.seed) + "\n";
    if (o.interval != d.interval) text += "barostat_interval " + std::to_string(o.interval) + "\n";
  }
  // In the order of DeformAxis, StrainKind and CellRelaxation.
  static const char* const deform_names[] = {"", "x", "y", "z", "xy", "xz", "yz"};
  static const char* const kind_names[] = {"engineering", "true"};
  // The empty first names stand for none and off, for which no line is written.
  static const char* const relax_names[] = {"", "isotropic", "axes", "full"};
  if (options.deform != defaults.deform)
    text += std::string("deform ") + deform_names[static_cast<int>(options.deform)] + "\n";
  if (options.strain_rate != defaults.strain_rate) text += "strain_rate" + real(options.strain_rate) + "\n";
  if (options.strain_kind != defaults.strain_kind)
    text += std::string("strain_kind ") + kind_names[static_cast<int>(options.strain_kind)] + "\n";
  if (options.lateral == LateralAxes::barostat) {
    text += "lateral barostat";
    // With no axis marked the line is just 'lateral barostat', which reads back as all three
    // false.
    for (int a = 0; a < 3; ++a)
      if (options.lateral_axes[a]) text += std::string(" ") + "xyz"[a];
    text += "\n";
  }
  if (options.relax_cell != CellRelaxation::off) {
    text += std::string("relax_cell ") + relax_names[static_cast<int>(options.relax_cell)];
    // All six components are written, zeros included, so the line reads back through the six-value
    // form.
    for (double p : options.relax_stress) text += real(p);
    text += "\n";
  }
  return text;
}

}  // namespace covmd
