// Hooks that carry the random generator's state through the end of coord.d.
#pragma once

namespace covmd {

void coord_read_hook();   // reads the optional generator-state record
void setran_hook();       // puts a carried state into the generator
void coord_write_hook();  // appends the generator-state record

}  // namespace covmd
