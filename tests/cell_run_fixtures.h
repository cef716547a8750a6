// Starting configurations shared by the end-to-end tests of a moving cell.
#pragma once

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

}  // namespace covmd::testing
