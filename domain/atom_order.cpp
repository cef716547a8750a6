/*
 * Collects the pieces of per-atom records from the ranks on rank 0 and puts them in atom order by
 * direct placement, without a sort. The buffers are reused, so a returned pointer holds only until
 * the next call.
 */
#include "domain/atom_order.h"

#include <vector>

#include "parallel/ranks.h"

namespace covmd::atom_order_detail {

double records[piece_doubles];

namespace {

double arrived[piece_doubles];
double placed[piece_doubles];
std::vector<int> counts, offsets;

}  // namespace

const double* gather_piece(const double* sent, int count, int width, int first, int atoms) {
  const int n = ranks::count();
  if (static_cast<int>(counts.size()) != n) {
    counts.assign(n, 0);
    offsets.assign(n, 0);
  }
  ranks::gather(count, counts.data());
  int total = 0;
  if (ranks::self() == 0)
    for (int r = 0; r < n; ++r) {
      offsets[r] = total;
      total += counts[r];
    }
  ranks::gather(sent, count, arrived, counts.data(), offsets.data());
  if (ranks::self() != 0) return nullptr;
  // Records arrive grouped by rank. With width 3 and first 101, atom 103 goes to placed[6..8],
  // whichever rank sent it.
  for (int k = 0; k < atoms; ++k) {
    const int at = k * (width + 1);
    const int number = static_cast<int>(arrived[at]);
    for (int v = 0; v < width; ++v) placed[(number - first) * width + v] = arrived[at + 1 + v];
  }
  return placed;
}

}  // namespace covmd::atom_order_detail
