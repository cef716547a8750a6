// Hooks that carry the random generator's state through the end of coord.d.
#pragma once

namespace covmd {

void coord_read_hook();   // reads the optional generator-state record
void setran_hook();       // puts a carried state into the generator
void coord_write_hook();  // appends the generator-state record

// A double as the low and high 32 bits of its IEEE-754 encoding, each taken
// as a signed 32-bit integer, and back.
void split_bits(double value, int& low, int& high);
double join_bits(int low, int high);

}  // namespace covmd
