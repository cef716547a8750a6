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

// The parts of read_coord: the title, atom count, time and box records; the
// atoms, the generator state and the records after it (on several ranks
// rank 0 reads them while the others take their atoms, driver/atom_intake.h);
// then, on every rank, reference_position and half_dt_squared.
void read_coord_header();
void read_coord_atoms();
void finish_coord();

}  // namespace covmd
