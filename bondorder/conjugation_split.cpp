/*
 * Loads a two-argument knot table into one shared object and interpolates it together with its
 * slopes. Reading has to come before evaluation, which takes the knots as they stand and does not
 * look at the active flag. Each argument is first reduced to a lower knot and a weight, then the
 * four surrounding knots are combined.
 */
#include "bondorder/conjugation_split.h"

#include <cmath>
#include <numbers>
#include <string>

namespace covmd {

ConjugationSplit conj_split;

namespace {

void check_index(const RecordReader& file, const char* item, int value, int first, int last) {
  if (value < first || value > last)
    file.fail(std::string(item) + " = " + std::to_string(value) + " is outside " + std::to_string(first) + ".." +
              std::to_string(last));
}

// The knot below x on the grid first..last, the blend weight w of the knot
// above and dw/dx.
void blend(double x, int first, int last, int& lower, double& w, double& dw) {
  w = 0.0;
  dw = 0.0;
  if (x <= first) {
    lower = first;
    return;
  }
  // Stopping one knot short keeps lower + 1 inside the grid: h = 3 gives lower = 2 with w = 1,
  // which reads knot 3 alone.
  if (x >= last) {
    lower = last - 1;
    w = 1.0;
    return;
  }
  lower = static_cast<int>(x);
  const double u = x - lower;
  w = (1.0 - std::cos(std::numbers::pi * u)) / 2.0;
  dw = std::numbers::pi * std::sin(std::numbers::pi * u) / 2.0;
}

}  // namespace

void read_conjugation_split(RecordReader& file) {
  conj_split = {};
  if (!file.is_open()) return;
  bool given[3][split_conj_max + 1][split_h_max + 1] = {};
  for (;;) {
    file.begin_record();
    int t = 0;
    // Running out of data is a normal end only here, before a record's first value.
    if (!file.read(t)) break;
    int n = 0;
    int h = 0;
    double v = 0.0;
    if (!file.read(n) || !file.read(h) || !file.read(v)) file.ends_early("a knot record");
    check_index(file, "t", t, 1, 2);
    check_index(file, "N", n, 1, split_conj_max);
    check_index(file, "h", h, 0, split_h_max);
    // A separate flag is needed because a knot may legitimately hold zero.
    if (given[t][n][h])
      file.fail("the knot t = " + std::to_string(t) + ", N = " + std::to_string(n) + ", h = " + std::to_string(h) +
                " is given twice");
    given[t][n][h] = true;
    conj_split.knot[t][n][h] = v;
  }
  conj_split.active = true;
}

void split_value(int t, double n_conj, double h, double& s, double& ds_dn, double& ds_dh) {
  int n0, h0;
  double wn, dwn, wh, dwh;
  blend(n_conj, 1, split_conj_max, n0, wn, dwn);
  blend(h, 0, split_h_max, h0, wh, dwh);
  const auto& k = conj_split.knot[t];
  const double low = k[n0][h0] + wh * (k[n0][h0 + 1] - k[n0][h0]);
  const double high = k[n0 + 1][h0] + wh * (k[n0 + 1][h0 + 1] - k[n0 + 1][h0]);
  s = low + wn * (high - low);
  ds_dn = dwn * (high - low);
  // The h-slope at each N knot, blended with the N weight.
  ds_dh = dwh * ((1.0 - wn) * (k[n0][h0 + 1] - k[n0][h0]) + wn * (k[n0 + 1][h0 + 1] - k[n0 + 1][h0]));
}

}  // namespace covmd
