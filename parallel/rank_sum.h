// A fixed-point sum over the parts of every rank: the integers added exactly,
// so the sum of any split of the terms over ranks is that of one rank.
#pragma once

#include <type_traits>

#include "parallel/ranks.h"

namespace covmd {

// `sum` on every rank becomes the sum of every rank's part: Sum::merge adds
// another part (CheckedSum, which also keeps a refused term's verdict).
template <class Sum>
void sum_over_ranks(Sum& sum) {
  static_assert(std::is_trivially_copyable_v<Sum> && sizeof(Sum) <= ranks::combine_bytes);
  ranks::combine(&sum, sizeof sum,
                 [](const void* part, void* into) { static_cast<Sum*>(into)->merge(*static_cast<const Sum*>(part)); });
}

}  // namespace covmd
