/*
 * Evaluates the rows of owned atoms again and passes their single pair energies, not row sums,
 * through in_atom_order, because the rounding of a floating-point sum depends on its order.
 */
#include "lj/system_energy.h"

#include <algorithm>

#include "core/common_n.h"
#include "core/held_atoms.h"
#include "domain/atom_order.h"
#include "lj/lj_tables.h"
#include "lj/pair_terms.h"
#include "parallel/ranks.h"

namespace covmd {

double lj_energy_of_system() {
  int longest = 0;
  for (int i = 1; i <= sim.np; ++i)
    if (owned(i)) longest = std::max(longest, eatint.lj_pair_start[i + 1] - eatint.lj_pair_start[i]);
  // All ranks need the same record length, so the longest row anywhere sets it.
  ranks::max(&longest, 1);
  const PairTerms pair_terms;
  ChunkTerms chunk;
  double energy = 0.0;
  // Per atom: the count of its row's pairs within the cut-off, then their energies.
  in_atom_order(
      1 + longest,
      [&](int i, double* values) {
        int n = 0;
        const int end = eatint.lj_pair_start[i + 1];
        // A row of 150 pairs is taken as chunks of 64, 64 and 22.
        for (int first = eatint.lj_pair_start[i]; first < end; first += chunk_pairs) {
          pair_terms.chunk(i, &eatint.lj_pair_j[first], std::min(chunk_pairs, end - first), chunk);
          for (int q = 0; q < chunk.count; ++q) values[1 + n++] = chunk.e[chunk.kept[q]];
        }
        values[0] = n;
      },
      [&energy](int, const double* values) {
        // Entries beyond this count were not written for the atom.
        const int n = static_cast<int>(values[0]);
        for (int k = 1; k <= n; ++k) energy += values[k];
      });
  ranks::broadcast(&energy, sizeof energy);
  return energy;
}

}  // namespace covmd
