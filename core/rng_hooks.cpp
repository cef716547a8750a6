// The generator state travels through coord.d as one record of four integers:
// the IEEE-754 encodings of rng_state_high and rng_state_low, each split into
// its low and high 32 bits (low first) taken as signed 32-bit integers.
#include "core/rng_hooks.h"

#include <bit>
#include <cstdint>

#include "core/common_n.h"
#include "core/format.h"
#include "core/run_files.h"

namespace covmd {

double join_bits(int low, int high) {
  const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) |
                             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32);
  return std::bit_cast<double>(bits);
}

void split_bits(double value, int& low, int& high) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  low = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xffffffffu));
  high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
}

// Reads the optional state record at the end of coord.d; none, or a record cut
// short, leaves saved_rng_state at {0, 0}.
void coord_read_hook() {
  int high_low = 0;
  int high_high = 0;
  int low_low = 0;
  int low_high = 0;
  if (!files.coord.record(high_low, high_high, low_low, low_high)) {
    sim.saved_rng_state[0] = 0.0;
    sim.saved_rng_state[1] = 0.0;
    return;
  }
  sim.saved_rng_state[0] = join_bits(high_low, high_high);
  sim.saved_rng_state[1] = join_bits(low_low, low_high);
  print_line(FreeLine().text("Random number generator read").view());
}

void setran_hook() {
  if (sim.saved_rng_state[0] != 0.0 || sim.saved_rng_state[1] != 0.0) {
    sim.rng_state_high = sim.saved_rng_state[0];
    sim.rng_state_low = sim.saved_rng_state[1];
  }
}

void coord_write_hook() {
  int words[4];
  split_bits(sim.rng_state_high, words[0], words[1]);
  split_bits(sim.rng_state_low, words[2], words[3]);
  Line line;
  for (int w : words) line.i(w, 15);
  files.coord_out.write_line(line.view());
}

}  // namespace covmd
