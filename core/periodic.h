// The periodic box is centred on the origin. Positions are folded into it and
// separations take their minimum image by one rule everywhere in covmd:
// x - L * nint(x / L), with nint rounding halves away from zero
// (0.5 L -> -0.5 L, -0.5 L -> +0.5 L).
#pragma once

#include <cmath>

#include "core/common_n.h"

namespace covmd {

inline double fold(double x, double box_length) {
  const double s = x / box_length;
  const double n = s >= 0.0 ? std::floor(s + 0.5) : -std::floor(0.5 - s);
  return x - box_length * n;
}

// Below 0.49 L the quotient is certainly under one half, the nearest multiple
// is 0 and the fold returns d itself: skipping the division there gives the
// same bits and spares it for the pairs away from the box faces.
inline double shortcut_bound(double box_length) { return 0.49 * box_length; }

inline double minimum_image(double d, double box_length, double inner) {
  return std::fabs(d) < inner ? d : fold(d, box_length);
}

// d less the box length once when d reaches `wrap`, plus it once when -d
// does: the fold of any |d| below one box length, given BranchFreeImage's
// wrap; d itself, to the bit, for an infinite wrap.
inline double wrap_once(double d, double box_length, double wrap) {
  const double n = static_cast<double>(d >= wrap) - static_cast<double>(d <= -wrap);
  return d - box_length * n;
}

// minimum_image without a branch on the separation, for loops in which pairs
// across a box face are too frequent to predict. Below one box length fold
// takes the multiple n = +-1 exactly when the rounded quotient |d| / L
// reaches 0.5 - 2^-54 (from there s + 0.5 rounds to 1), that is from the
// least |d| whose quotient does, found once per box; n L is then taken away
// as fold does. Longer separations (atoms far outside the box) go to fold.
class BranchFreeImage {
 public:
  explicit BranchFreeImage(double box_length) : length_(box_length), wrap_(wrap_start(box_length)) {}

  double operator()(double d) const {
    if (!(std::fabs(d) < length_)) [[unlikely]]
      return fold(d, length_);
    return wrap_once(d, length_, wrap_);
  }
  // The least |d| that takes a multiple of the box length.
  double wrap() const { return wrap_; }

 private:
  static double wrap_start(double length) {
    const double quotient = 0.5 - 0x1p-54;
    double d = quotient * length;
    while (d / length >= quotient) d = std::nextafter(d, 0.0);
    while (d / length < quotient) d = std::nextafter(d, length);
    return d;
  }

  double length_;
  double wrap_;
};

// The neighbour-list test of a candidate pair in the current box.
struct MinimumImage {
  double box[3];
  double inner[3];
  MinimumImage() {
    for (int m = 0; m < 3; ++m) {
      box[m] = sim.box[m];
      inner[m] = shortcut_bound(sim.box[m]);
    }
  }
  double separation(int m, int i, int j) const {
    return minimum_image(sim.position[m][i] - sim.position[m][j], box[m], inner[m]);
  }
  // The squared separation accumulated x, y, z and dropped as soon as a
  // partial sum passes the radius.
  bool within(int i, int j, double radius_sq) const {
    const double dx = separation(0, i, j);
    double r_sq = dx * dx;
    if (r_sq > radius_sq) return false;
    const double dy = separation(1, i, j);
    r_sq += dy * dy;
    if (r_sq > radius_sq) return false;
    const double dz = separation(2, i, j);
    r_sq += dz * dz;
    return r_sq <= radius_sq;
  }
  // The full sum of the same three squares. Partial sums of squares only grow,
  // so "full sum <= radius" is the same decision as within(); the cell search,
  // whose candidates are mostly near, takes it without branches.
  double squared(int i, int j) const {
    const double dx = separation(0, i, j);
    const double dy = separation(1, i, j);
    const double dz = separation(2, i, j);
    return (dx * dx + dy * dy) + dz * dz;
  }
};

}  // namespace covmd
