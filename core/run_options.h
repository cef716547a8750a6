// Run options: the optional file options.d beside input.d.
//
// One keyword per line, followed by its values separated by blanks; '#' starts
// a comment that runs to the end of the line; blank lines are ignored and
// lines may have any length. An unknown keyword, a missing, surplus or bad
// value, or a keyword given twice stops the run with a message naming the
// file, the line and the keyword or value. Without the file every option has
// its default, and the run is exactly the run without options.
//
// A new option is one member of RunOptions and one row of the keyword table in
// run_options.cpp (its name, how many values it takes and the parser that
// stores them); the reader, the checks and the messages are shared.
#pragma once

#include <string>

#include "core/barostat_options.h"

namespace covmd {

struct RunOptions {
  int checkpoint_interval = 0;  // steps between two checkpoints of coord.d; 0: none
  BarostatOptions barostat;     // pressure control; off unless `barostat` turns it on
};

// The options of the current run, beside the simulation state.
inline RunOptions run_options;

inline constexpr const char* options_file_name = "options.d";

// Reads `path` (called `name` in messages) into a fresh RunOptions; all
// defaults when the file does not exist. Throws FatalError on any fault.
RunOptions read_run_options(const std::string& path, const std::string& name);

// The text of an options file that reads as `options`: a line for every
// option that differs from its default, reals with the digits that give them
// back to the bit. Programs that set options themselves (tests, benchmarks)
// write it beside input.d.
std::string options_text(const RunOptions& options);

}  // namespace covmd
