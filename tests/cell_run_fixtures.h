// Starting configurations shared by the end-to-end tests of a moving cell.
#pragma once

#include <array>
#include <string>

#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace covmd::testing {

// The type line of argon-like atoms in input.d (epsilon 120 K, sigma 3.4 A).
inline const std::string argon_line = "18 39.948 120.0 3.4\n";

// A crystal of `cells` cubic cells a side at rest, with time step dt.
inline tools::Configuration crystal(tools::Lattice lattice, int z, double a, int cells, double dt) {
  tools::Configuration c = tools::build_crystal(lattice, z, a, cells, cells, cells, 0.0);
  c.time_step = dt;
  return c;
}

// The configuration deformed by r -> F r with F upper triangular: the same
// atoms in a tilted cell (velocities left as they are).
inline tools::Configuration sheared(tools::Configuration c, const double (&f)[3][3]) {
  for (tools::Atom& a : c.atoms) {
    const std::array<double, 3> r = a.r;
    for (int m = 0; m < 3; ++m) a.r[m] = f[m][0] * r[0] + f[m][1] * r[1] + f[m][2] * r[2];
  }
  const std::array<double, 3> l = c.box;
  c.box = {f[0][0] * l[0], f[1][1] * l[1], f[2][2] * l[2]};
  c.tilt = {f[0][1] * l[1], f[0][2] * l[2], f[1][2] * l[2]};
  return c;
}

// A shear with all three tilts non-zero.
inline constexpr double shear[3][3] = {{1.0, 0.18, -0.12}, {0.0, 1.0, 0.15}, {0.0, 0.0, 1.0}};

}  // namespace covmd::testing
