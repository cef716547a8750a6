// The periodic box is centred on the origin. Positions are folded into it and
// separations take their minimum image by one rule everywhere in covmd:
// x - L * nint(x / L), with nint rounding halves away from zero
// (0.5 L -> -0.5 L, -0.5 L -> +0.5 L).
//
// A tilted cell (some of sim.tilt non-zero) has the lattice vectors
// a = (a_x, 0, 0), b = (xy, b_y, 0), c = (xz, yz, c_z), with box = {a_x, b_y,
// c_z}: a along x, b in the xy plane, c with a positive z component. Its
// positions are folded in fractional coordinates (s - nint(s) along c, then
// b, then a), and a separation takes the image that nint along z, then y,
// then x of its Cartesian components gives (TiltedImage). That image lies in
// the brick |d_x| <= a_x/2, |d_y| <= b_y/2, |d_z| <= c_z/2, which holds one
// image of every separation; a separation whose nearest image is at most
// half the smallest perpendicular width long has that image inside the
// brick (each perpendicular width is at most the matching box length), so
// for every pair within the list radius that check_box admits it is the
// nearest one. An orthorhombic cell takes the per-component rule above, to
// the bit; callers branch once on cell_tilted().
#pragma once

#include <cmath>

#include "core/common_n.h"

namespace covmd {

// s rounded to the nearest integer, halves away from zero.
inline double nearest(double s) { return s >= 0.0 ? std::floor(s + 0.5) : -std::floor(0.5 - s); }

inline double fold(double x, double box_length) {
  const double s = x / box_length;
  const double n = nearest(s);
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

inline bool cell_tilted() { return sim.tilt[0] != 0.0 || sim.tilt[1] != 0.0 || sim.tilt[2] != 0.0; }

// Distances between opposite faces of the cell: V / |b x c|, V / |c x a|,
// V / |a x b| (the box lengths themselves when the cell is orthorhombic).
inline void perpendicular_widths(const double (&box)[3], const double (&tilt)[3], double (&width)[3]) {
  const double xy = tilt[0];
  const double xz = tilt[1];
  const double yz = tilt[2];
  if (xy == 0.0 && xz == 0.0 && yz == 0.0) {
    for (int m = 0; m < 3; ++m) width[m] = box[m];
    return;
  }
  const double volume = box[0] * box[1] * box[2];
  // b x c = (b_y c_z, -xy c_z, xy yz - b_y xz); c x a = a_x (0, c_z, -yz); a x b = (0, 0, a_x b_y).
  const double bc = std::sqrt(box[1] * box[2] * (box[1] * box[2]) + xy * box[2] * (xy * box[2]) +
                              (xy * yz - box[1] * xz) * (xy * yz - box[1] * xz));
  const double ca = box[0] * std::sqrt(box[2] * box[2] + yz * yz);
  width[0] = volume / bc;
  width[1] = volume / ca;
  width[2] = box[2];
}

// The minimum image and the fold of a tilted cell (see the top of this file).
struct TiltedImage {
  double box[3];
  double xy, xz, yz;
  double inner[3];  // shortcut_bound of each box length
  TiltedImage() : TiltedImage(sim.box, sim.tilt) {}
  TiltedImage(const double (&lengths)[3], const double (&tilt)[3])
      : box{lengths[0], lengths[1], lengths[2]},
        xy(tilt[0]),
        xz(tilt[1]),
        yz(tilt[2]),
        inner{shortcut_bound(lengths[0]), shortcut_bound(lengths[1]), shortcut_bound(lengths[2])} {}

  // d less the lattice vector that brings it into the brick around the origin.
  // A component below 0.49 of its box length takes no multiple, and its step
  // is skipped: the division is spared for the pairs away from the faces.
  void image(double& dx, double& dy, double& dz) const {
    if (!(std::fabs(dz) < inner[2])) {
      const double n3 = nearest(dz / box[2]);
      dz -= n3 * box[2];
      dy -= n3 * yz;
      dx -= n3 * xz;
    }
    if (!(std::fabs(dy) < inner[1])) {
      const double n2 = nearest(dy / box[1]);
      dy -= n2 * box[1];
      dx -= n2 * xy;
    }
    if (!(std::fabs(dx) < inner[0])) dx -= nearest(dx / box[0]) * box[0];
  }
  // Fractional coordinates of r.
  void fractional(double x, double y, double z, double (&s)[3]) const {
    s[2] = z / box[2];
    s[1] = (y - s[2] * yz) / box[1];
    s[0] = (x - s[1] * xy - s[2] * xz) / box[0];
  }
  // r less the lattice vector that brings its fractional coordinates into
  // [-1/2, 1/2]; a position already there keeps its value (a zero may change
  // its sign).
  void fold(double& x, double& y, double& z) const {
    const double n3 = nearest(z / box[2]);
    z -= n3 * box[2];
    y -= n3 * yz;
    x -= n3 * xz;
    const double s3 = z / box[2];
    const double n2 = nearest((y - s3 * yz) / box[1]);
    y -= n2 * box[1];
    x -= n2 * xy;
    const double s2 = (y - s3 * yz) / box[1];
    const double n1 = nearest((x - s2 * xy - s3 * xz) / box[0]);
    x -= n1 * box[0];
  }
  void separation(int i, int j, double (&d)[3]) const {
    d[0] = sim.position[0][i] - sim.position[0][j];
    d[1] = sim.position[1][i] - sim.position[1][j];
    d[2] = sim.position[2][i] - sim.position[2][j];
    image(d[0], d[1], d[2]);
  }
  double squared(int i, int j) const {
    double d[3];
    separation(i, j, d);
    return (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
  }
};

// The neighbour-list test of a candidate pair in the current box.
struct MinimumImage {
  double box[3];
  double inner[3];
  bool tilted;
  TiltedImage cell;
  MinimumImage() : tilted(cell_tilted()) {
    for (int m = 0; m < 3; ++m) {
      box[m] = sim.box[m];
      inner[m] = shortcut_bound(sim.box[m]);
    }
  }
  // Component m of the minimum image of an orthorhombic cell.
  double separation(int m, int i, int j) const {
    return minimum_image(sim.position[m][i] - sim.position[m][j], box[m], inner[m]);
  }
  // The minimum image of r_i - r_j in either kind of cell.
  void vector(int i, int j, double (&d)[3]) const {
    if (tilted) {
      cell.separation(i, j, d);
      return;
    }
    for (int m = 0; m < 3; ++m) d[m] = separation(m, i, j);
  }
  // The squared separation accumulated x, y, z and dropped as soon as a
  // partial sum passes the radius.
  bool within(int i, int j, double radius_sq) const {
    if (tilted) {
      double d[3];
      cell.separation(i, j, d);
      double r_sq = d[0] * d[0];
      if (r_sq > radius_sq) return false;
      r_sq += d[1] * d[1];
      if (r_sq > radius_sq) return false;
      r_sq += d[2] * d[2];
      return r_sq <= radius_sq;
    }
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
    if (tilted) return cell.squared(i, j);
    const double dx = separation(0, i, j);
    const double dy = separation(1, i, j);
    const double dz = separation(2, i, j);
    return (dx * dx + dy * dy) + dz * dz;
  }
};

}  // namespace covmd
