// Shared fixtures of the bond-order tests: a scratch directory, spline files
// written into it, and a clean model set up from them.
#pragma once

#include <string>

#include "core/tests/temp_dir.h"

namespace covmd::testing {

// Text of the five spline files. The defaults are neutral data: type code 7,
// an empty value section, no coefficient blocks.
struct SplineTexts {
  std::string spline_2d = "7\n0 0 0 0\n";
  std::string spline_3d_cc = "7\n";
  std::string spline_3d_hh = "7\n";
  std::string spline_3d_ch = "7\n";
  std::string spline_tors = "7\n";
  std::string conj_split;  // written as conj_split.d unless empty
};

// Writes the five files (and conj_split.d when given) into `dir` and opens them as the run's spline files.
void open_splines(const TempDir& dir, const SplineTexts& texts);

// Program-start state: clear_state(), setin(), reset_params().
void start_state();

// start_state(), then the given skin and the bond-order set-up (param and
// mtable) from `texts`.
void set_up_bond_order(double skin, const SplineTexts& texts = {});

// A header line and one record of `count` coefficients, coefficient l = base + l.
std::string coefficient_block(const std::string& header, int count, double base);

}  // namespace covmd::testing
