#include "bondorder/tests/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "bondorder/bondorder.h"
#include "bondorder/params.h"
#include "driver/common_n.h"
#include "driver/run_files.h"

namespace covmd::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "covmd_bondorder_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::FILE* f = std::fopen((path_ + name).c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path_ + name);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void open_splines(const TempDir& dir, const SplineTexts& texts) {
  dir.write("inter2d_iv.d", texts.spline_2d);
  dir.write("inter3d_iv_new.d", texts.spline_3d_cc);
  dir.write("inter3d_h.d", texts.spline_3d_hh);
  dir.write("inter3d_ch.d", texts.spline_3d_ch);
  dir.write("inter3dtors.d", texts.spline_tors);
  open_spline_files(dir.path());
}

void start_state() {
  clear_state();
  setin();
  reset_params();
}

void set_up_bond_order(double skin, const SplineTexts& texts) {
  start_state();
  sim.skin = skin;
  sim.potential_kind = 1;
  TempDir dir;
  open_splines(dir, texts);
  param();
  mtable();
}

std::string coefficient_block(const std::string& header, int count, double base) {
  std::string text = header + "\n";
  for (int l = 1; l <= count; ++l) {
    text += std::to_string(base + l);
    text += (l % 8 == 0 || l == count) ? "\n" : " ";
  }
  return text;
}

}  // namespace covmd::testing
