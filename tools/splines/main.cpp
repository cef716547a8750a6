// covmd-splines: builds the five spline data files of the bond-order model
// from a plain-text table of knot values.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/splines/spline_fit.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a bad command line.
void usage(std::FILE* out) {
  std::fputs(
      "usage: covmd-splines TABLE [-o DIRECTORY] [--type-code N]\n"
      "  Fits every grid cell of the knot table with bicubic or tricubic Hermite\n"
      "  polynomials and writes inter2d_iv.d, inter3d_iv_new.d, inter3d_ch.d,\n"
      "  inter3d_h.d and inter3dtors.d into DIRECTORY (default: the current one).\n"
      "  Table records (one per line, # starts a comment):\n"
      "    bicubic  t I J  value d/dx1 d/dx2 [d2/dx1dx2]\n"
      "    tricubic KIND L M N  value d1 d2 d3 [d12 d13 d23 d123]   KIND: cc ch hh tors\n",
      out);
}

}  // namespace

// Returns 0 on success or help, 1 when reading or writing fails, and 2 for a bad command line.
int main(int argc, char** argv) {
  std::string table_path;
  std::string directory = ".";
  int type_code = 1;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // An option given last has no value, fails the k + 1 test and ends up in the usage branch.
    if ((arg == "-o" || arg == "--output") && k + 1 < argc) {
      directory = argv[++k];
    } else if (arg == "--type-code" && k + 1 < argc) {
      const char* text = argv[++k];
      char* end = nullptr;
      type_code = static_cast<int>(std::strtol(text, &end, 10));
      // The first test catches text with no digits, the second catches leftovers such as "3x".
      if (end == text || *end != '\0') {
        std::fprintf(stderr, "covmd-splines: the type code must be an integer\n");
        usage(stderr);
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      usage(stdout);
      // Help wins as soon as it is met, even when no table was named.
      return 0;
    } else if (table_path.empty() && arg[0] != '-') {
      table_path = arg;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (table_path.empty()) {
    usage(stderr);
    return 2;
  }
  std::ifstream in(table_path);
  if (!in) {
    std::fprintf(stderr, "covmd-splines: cannot open %s\n", table_path.c_str());
    return 1;
  }
  try {
    // The table takes about 350 kB, so it is static rather than on the stack.
    static covmd::tools::KnotTable table;
    // The whole table is parsed before any output file is created, so a bad record leaves existing
    // files untouched.
    covmd::tools::read_knot_table(in, table);
    covmd::tools::write_spline_files(table, directory, type_code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "covmd-splines: %s\n", e.what());
    return 1;
  }
  return 0;
}
