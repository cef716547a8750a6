// The run driver: opens the files, runs the set-up sequence, then either one
// minimisation (run mode 6) or the step loop, and writes the final configuration.
#pragma once

namespace covmd {

// The whole run in the current directory. Throws FatalError on any fatal stop,
// a failed write included; returns after the end with the outputs closed and
// the inputs still open: true after the last step, false when a stop signal
// ended the run early (coord.d then holds the last step made, with its exact
// record).
bool run();

// Opens the inputs, reads options.d and runs the set-up routines in order;
// the outputs are created only after the box check, then the run header.
void set_up();

// The start of dynamics: setmd, the start-up force evaluation, the initial
// accelerations and the step-0 report.
void start_dynamics();

// Prepares the step loop: temperature_scale, run_time, list_rebuild_flag and
// the column header of output.d.
void setmd();

// The program: run(), then close every file. A FatalError has its lines
// written on standard output, an unfinished replacement of coord.d is
// removed, and the result is 1; a normal end gives 0, an end on a stop signal
// stopped_early_status (3) after a line that says at which step.
int covmd_main();

}  // namespace covmd
