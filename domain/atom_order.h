// Values of every atom, in increasing atom number, on rank 0: for the output
// files.
//
// Each owner fills `width` doubles of each of its atoms; rank 0 takes them
// atom by atom, 1 to system_np, in pieces of at most piece_doubles values, so
// that no rank ever holds more than a piece of the system. On one rank the
// values go straight from fill to take. Every rank calls it; only rank 0's
// take is called.
#pragma once

#include <algorithm>

#include "core/common_n.h"
#include "core/held_atoms.h"

namespace covmd {

inline constexpr int piece_doubles = 1 << 18;

namespace atom_order_detail {
// Gathers the records (atom number, then `width` values) of a piece, `count`
// doubles from this rank, onto rank 0, ordered by atom number from `first`:
// the values of atom first + k at the returned pointer + k * width.
const double* gather_piece(const double* records, int count, int width, int first, int atoms);
extern double records[piece_doubles];
}  // namespace atom_order_detail

// fill(i, values) for owned local atom i; take(number, values) on rank 0.
template <class Fill, class Take>
void in_atom_order(int width, Fill fill, Take take) {
  double* const records = atom_order_detail::records;
  if (!several_ranks()) {
    for (int i = 1; i <= sim.np; ++i) {
      fill(i, records);
      take(i, static_cast<const double*>(records));
    }
    return;
  }
  const int piece_atoms = piece_doubles / (width + 1);
  const int total = sim.system_np;
  int i = 1;
  for (int first = 1; first <= total; first += piece_atoms) {
    const int last = std::min(total, first + piece_atoms - 1);
    int count = 0;
    for (; i <= sim.np && sim.atom_number[i] <= last; ++i) {
      if (!sim.atom_owned[i]) continue;
      records[count] = sim.atom_number[i];
      fill(i, &records[count + 1]);
      count += width + 1;
    }
    const double* values = atom_order_detail::gather_piece(records, count, width, first, last - first + 1);
    if (values == nullptr) continue;
    for (int n = first; n <= last; ++n) take(n, values + static_cast<long>(n - first) * width);
  }
}

}  // namespace covmd
