// The atom numbers of one block of a covmd file: each of 1..n once, so that
// no atom is left out (with n records, a repeat is the only way to miss one).
#pragma once

#include <string>
#include <vector>

#include "core/record_reader.h"

namespace covmd::tools {

class AtomNumbers {
 public:
  explicit AtomNumbers(int n) : seen_(static_cast<std::size_t>(n), false) {}

  // The index of atom number i; fails the reader when i is outside 1..n or came before.
  std::size_t take(const RecordReader& in, int i, const char* block) {
    const int n = static_cast<int>(seen_.size());
    if (i < 1 || i > n) in.fail("atom number " + std::to_string(i) + " outside 1.." + std::to_string(n));
    const std::size_t k = static_cast<std::size_t>(i - 1);
    if (seen_[k]) in.fail("atom number " + std::to_string(i) + " appears twice in " + block);
    seen_[k] = true;
    return k;
  }

 private:
  std::vector<bool> seen_;
};

}  // namespace covmd::tools
