// What the machine gives a loop with no shared work at all: the 27,648
// entries of a list like that of diamond 6912, each thread taking a
// contiguous share and computing, per entry, a separation from two atom
// positions, its length and a few functions of it (a square root, an
// exponential, a logarithm, a division), as a list refresh does. "stored"
// writes eight values per entry to the thread's own part of an array;
// "summed" adds them up per thread instead (arithmetic alone). Nothing is
// read that another thread wrote during the loop, so their speed-up is the
// ceiling the host sets for a loop of this size on that many threads, timed
// beside the one-thread figure like the MD step. A last line gives what
// sharing costs instead: the round trip of a cache line between threads.
#pragma once

#include <vector>

namespace covmd::bench {

// One line per loop and thread count above 1, then the round trips on the
// largest count.
void print_reference_loops(const std::vector<int>& thread_counts);

}  // namespace covmd::bench
