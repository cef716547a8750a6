// The run driver: opens the files, runs the set-up sequence, then either one
// minimisation (run mode 6) or the step loop, and writes the final configuration.
#pragma once

namespace covmd {

// The whole run in the current directory. Throws FatalError on any fatal stop,
// a failed write included; returns after a normal end with the outputs closed
// and the inputs still open.
void run();

// Opens the files and runs the set-up routines in order, up to the run header.
void set_up();

// The start of dynamics: setmd, the start-up force evaluation, the initial
// accelerations and the step-0 report.
void start_dynamics();

// Prepares the step loop: temperature_scale, run_time, list_rebuild_flag and
// the column header of output.d.
void setmd();

// The program: run(), then close every file. A FatalError has its lines
// written on standard output, an unfinished replacement of coord.d is
// removed, and the result is 1; a normal end gives 0.
int covmd_main();

}  // namespace covmd
