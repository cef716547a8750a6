#include "core/finite_check.h"

#include <cmath>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"

namespace covmd {
namespace {

[[noreturn]] void stop(const char* quantity, int atom, const char* where, int index) {
  FreeLine line;
  line.text("non-finite ").text(quantity);
  if (atom > 0) line.text(" atom").integer(atom);
  line.text(" at ").text(where);
  if (index >= 0) line.integer(index);
  throw FatalError(line.lines());
}

// First atom (1..np) with a non-finite component of `v`, or 0.
int first_non_finite(const AtomVector& v) {
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(v[c][i])) return i;
  return 0;
}

}  // namespace

void check_finite_energy(const char* where, int index) {
  if (!std::isfinite(sim.potential_energy)) stop("potential energy", 0, where, index);
  if (const int i = first_non_finite(sim.atom_force)) stop("force on", i, where, index);
}

void check_finite_motion(const char* where, int index) {
  if (const int i = first_non_finite(sim.position)) stop("position of", i, where, index);
  if (const int i = first_non_finite(sim.deriv1)) stop("velocity of", i, where, index);
  if (const int i = first_non_finite(sim.deriv2)) stop("second derivative of", i, where, index);
  if (const int i = first_non_finite(sim.deriv3)) stop("third derivative of", i, where, index);
}

}  // namespace covmd
