// One floating-point sum over consecutive blocks of values, in block order,
// while the threads of a team are still filling blocks in any order.
//
// A sum in a fixed order is a chain of additions that one thread must make
// in turn; left until every block is filled, it is serial time at the end of
// the region. Here a thread that has filled a block marks it done and, if
// no other thread is summing, adds every done block that follows the sum so
// far, then lets go. The blocks are added in the order 0, 1, 2, ... whichever
// thread adds them, so the result is the serial one to the bit. After the
// team, `finish` adds the blocks nobody reached.
//
// Marks carry the number of the sum they belong to, so nothing is cleared
// between sums; nothing is allocated.
#pragma once

#include <atomic>
#include <cstdint>

namespace covmd {

template <int max_blocks>
class OrderedSum {
 public:
  // A new sum of `blocks` blocks, starting at +0; on one thread, before the team.
  void start(int blocks) {
    blocks_ = blocks;
    next_ = 0;
    sum_ = 0.0;
    ++round_;
  }

  // Block b is filled; then, unless another thread is summing, add(block,
  // sum) for every done block from the first one not yet added. add(b, s)
  // returns s plus the values of block b in order.
  template <class Add>
  void done(int b, Add&& add) {
    marks_[b].store(round_, std::memory_order_release);
    if (busy_.test_and_set(std::memory_order_acquire)) return;
    while (next_ < blocks_ && marks_[next_].load(std::memory_order_acquire) == round_) {
      sum_ = add(next_, sum_);
      ++next_;
    }
    busy_.clear(std::memory_order_release);
  }

  // The sum, with the blocks not yet added; on one thread, after the team.
  template <class Add>
  double finish(Add&& add) {
    for (; next_ < blocks_; ++next_) sum_ = add(next_, sum_);
    return sum_;
  }

 private:
  std::atomic<std::uint64_t> marks_[max_blocks] = {};
  std::uint64_t round_ = 0;  // the number of the current sum
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  int blocks_ = 0;
  int next_ = 0;  // first block not yet added
  double sum_ = 0.0;
};

}  // namespace covmd
