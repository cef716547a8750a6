#include "core/finite_check.h"

#include <cmath>
#include <limits>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/held_atoms.h"
#include "core/team.h"

namespace covmd {
namespace {

[[noreturn]] void stop(const char* quantity, int atom, const char* where, int index) {
  FreeLine line;
  line.text("non-finite ").text(quantity);
  if (atom > 0) line.text(" atom").integer(atom);
  line.text(" at ").text(where);
  if (index >= 0) line.integer(index);
  // Every rank comes here from the same collective verdict.
  throw FatalError(line.lines(), true);
}

// Whether atom i has a non-finite component of `v`.
inline bool non_finite(const AtomVector& v, int i) {
  return !std::isfinite(v[0][i]) || !std::isfinite(v[1][i]) || !std::isfinite(v[2][i]);
}

// First atom (by atom number) with a non-finite component of each vector of
// `v`, or 0. The atoms are tested in parallel, on every rank its own atoms;
// the first is the smallest number found.
template <int count>
void first_non_finite(const AtomVector* const (&v)[count], int (&first)[count]) {
  const int np = sim.np;
  const bool all_owned = !several_ranks();
  const int none = std::numeric_limits<int>::max();
  int found[count];
  for (int n = 0; n < count; ++n) found[n] = none;
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) reduction(min : found[:count]) \
    if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i) {
    if (!all_owned && !sim.atom_owned[i]) continue;
    const int number = all_owned ? i : sim.atom_number[i];
    for (int n = 0; n < count; ++n)
      if (non_finite(*v[n], i) && number < found[n]) found[n] = number;
  }
  ranks::min(found, count);
  for (int n = 0; n < count; ++n) first[n] = found[n] == none ? 0 : found[n];
}

}  // namespace

void check_finite_energy(const char* where, int index) {
  // Every rank holds the energy of the system (core/tally.h).
  if (!std::isfinite(sim.potential_energy)) stop("potential energy", 0, where, index);
  const AtomVector* const vectors[1] = {&sim.atom_force};
  int first[1];
  first_non_finite(vectors, first);
  if (first[0] != 0) stop("force on", first[0], where, index);
}

void check_finite_motion(const char* where, int index) {
  const AtomVector* const vectors[4] = {&sim.position, &sim.deriv1, &sim.deriv2, &sim.deriv3};
  const char* const quantities[4] = {"position of", "velocity of", "second derivative of", "third derivative of"};
  int first[4];
  first_non_finite(vectors, first);
  // The order of the vectors decides the report: a bad position of atom 9 is named before a bad
  // velocity of atom 2.
  for (int n = 0; n < 4; ++n)
    if (first[n] != 0) stop(quantities[n], first[n], where, index);
}

}  // namespace covmd
