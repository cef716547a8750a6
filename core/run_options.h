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

// Deformation at a constant strain rate (integrate/deformation.h).
enum class DeformAxis { none, x, y, z, xy, xz, yz };
enum class StrainKind { engineering, true_strain };
enum class LateralAxes { fixed, barostat };

// Cell relaxation in run mode 6 (minimize/minimize.h).
enum class CellRelaxation { off, isotropic, axes, full };

struct RunOptions {
  int checkpoint_interval = 0;  // steps between two checkpoints of coord.d; 0: none
  BarostatOptions barostat;     // pressure control; off unless `barostat` turns it on

  DeformAxis deform = DeformAxis::none;
  double strain_rate = 0.0;  // 1/ps, engineering or true; for a shear the tilt rate over the length it tilts along
  StrainKind strain_kind = StrainKind::engineering;
  LateralAxes lateral = LateralAxes::fixed;
  // With LateralAxes::barostat: the axes x, y, z the barostat may move (the
  // deformed one never); all three false means every axis not deformed.
  bool lateral_axes[3] = {false, false, false};

  CellRelaxation relax_cell = CellRelaxation::off;
  // Target pressure tensor in GPa, xx yy zz yz xz xy, compression positive
  // (the convention of the barostat's target).
  double relax_stress[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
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
