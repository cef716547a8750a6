// The free-format record reader on arbitrary bytes.
//
// The first line of an input is a script, the rest the file read: in the
// script 'n' starts a record, 'i' reads an integer, 'r' a real and 'l' a whole
// line; other characters are ignored. The script repeats until a read meets
// the end of the file, which every read approaches by at least one byte.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/fatal.h"
#include "core/record_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

// Runs the script once over the reader; false once a read has met the end of the file.
bool run_script(covmd::RecordReader& reader, std::string_view script) {
  for (const char op : script) {
    bool more = true;
    const int line_before = reader.line_number();
    if (op == 'n') {
      reader.begin_record();
    } else if (op == 'i') {
      int value = 0;
      more = reader.read(value);
    } else if (op == 'r') {
      double value = 0.0;
      more = reader.read(value);
      if (more && !std::isfinite(value)) std::abort();  // the reader promises finite reals
    } else if (op == 'l') {
      std::string line;
      more = reader.read_line(line, 80);
      if (more && line.size() > 80) std::abort();
      if (more && line.find('\n') != std::string::npos) std::abort();
    } else {
      continue;
    }
    if (reader.line_number() < line_before) std::abort();
    if (!more) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = covmd::fuzz::as_text(data, size);
  const std::size_t end_of_script = text.find('\n');
  const std::string_view script = text.substr(0, end_of_script);
  const std::string_view file = end_of_script == std::string_view::npos ? "" : text.substr(end_of_script + 1);
  const bool reads = script.find_first_of("irl") != std::string_view::npos;

  static const std::string path = covmd::fuzz::private_subdirectory("work") + "records.d";
  covmd::fuzz::write_file(path, file);
  covmd::RecordReader reader;
  if (!reader.open(path, "records.d")) std::abort();
  try {
    while (run_script(reader, script) && reads) {
    }
  } catch (const covmd::FatalError& error) {
    if (error.lines.empty() || error.lines[0].empty()) std::abort();  // a stop always says why
  }
  return 0;
}
