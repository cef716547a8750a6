// sort_atoms against std::sort on lists of distinct atom numbers of the
// lengths where it changes method, with and without vectors, one after the
// other (each must leave its scratch clear for the next).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/cell_search.h"
#include "core/common_n.h"

namespace covmd {
namespace {

TEST(SortAtoms, SortsDistinctAtomNumbersOfEveryLength) {
  std::mt19937_64 random(3);
  std::vector<int> atoms(npmax);
  std::iota(atoms.begin(), atoms.end(), 1);
  const bool vectors = vector_scan;
  for (bool use_vectors : {false, vectors}) {
    vector_scan = use_vectors;
    for (int length : {0, 1, 2, 7, 8, 9, 16, 17, 63, 64, 65, 500, npmax}) {
      std::shuffle(atoms.begin(), atoms.end(), random);
      std::vector<int> list(atoms.begin(), atoms.begin() + length);
      std::vector<int> expected = list;
      std::sort(expected.begin(), expected.end());
      sort_atoms(list.data(), length);
      EXPECT_EQ(list, expected) << length << " atoms" << (use_vectors ? ", vectors" : "");
    }
  }
  vector_scan = vectors;
}

}  // namespace
}  // namespace covmd
