/*
 * Builds a fresh bond-order model for each caller: state is reset first, spline texts go through a
 * scratch directory, and the tables are then built from them.
 */
#include "bondorder/tests/test_support.h"

#include "bondorder/bondorder.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/run_files.h"

namespace covmd::testing {

void open_splines(const TempDir& dir, const SplineTexts& texts) {
  dir.write("inter2d_iv.d", texts.spline_2d);
  dir.write("inter3d_iv_new.d", texts.spline_3d_cc);
  dir.write("inter3d_h.d", texts.spline_3d_hh);
  dir.write("inter3d_ch.d", texts.spline_3d_ch);
  dir.write("inter3dtors.d", texts.spline_tors);
  if (!texts.conj_split.empty()) dir.write("conj_split.d", texts.conj_split);
  open_spline_files(dir.path().string() + "/");
}

void start_state() {
  clear_state();
  setin();
  reset_params();
}

void set_up_bond_order(double skin, const SplineTexts& texts) {
  start_state();
  // Set only after start_state(), whose reset would otherwise come after these settings.
  sim.skin = skin;
  sim.potential_kind = 1;
  // Stays in scope until param() and mtable() have returned.
  TempDir dir;
  open_splines(dir, texts);
  param();
  mtable();
}

std::string coefficient_block(const std::string& header, int count, double base) {
  std::string text = header + "\n";
  for (int l = 1; l <= count; ++l) {
    text += std::to_string(base + l);
    // Eight values to a line: count 10 gives lines of 8 and 2, count 0 the header alone.
    text += (l % 8 == 0 || l == count) ? "\n" : " ";
  }
  return text;
}

}  // namespace covmd::testing
