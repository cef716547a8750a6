// Reader of the two input files of a run, input.d and coord.d, into the state.
#pragma once

namespace covmd {

// Reads input.d (run control and type lines) from files.input and coord.d
// (title, atoms, derivatives) from files.coord, checks capacities and values,
// derives reference_position and half_dt_squared, and ends with
// coord_read_hook, which reads the optional generator-state record.
void read_data();

// The two halves of read_data, for callers that need only one file.
void read_input();
void read_coord();

}  // namespace covmd
