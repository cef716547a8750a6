// Writers of the run's text output: the run header and step reports of
// output.d, the snapshots of xmol.d with the energies of pair_energy.d, the
// cell report cell.d, and the final configuration that replaces coord.d.
#pragma once

#include "core/run_files.h"

namespace covmd {

void write_data1();          // run header of output.d, flushed
void write_column_header();  // column header of the step report (written by setmd)
void write_data2();          // step report; every (total_steps + 15) / 30 steps also on standard output
void xmol();                 // snapshot to xmol.d and its block of pair_energy.d, both flushed

// The configuration in the layout of coord.d (title to block E), without the
// generator-state record; also used by the tools that write coord.d files.
void write_configuration(OutputFile& out);

// Replaces coord.d: the configuration is written to files.coord_out
// (coord_replacement_path), ended by coord_write_hook, the barostat's record
// and the deformation's (each when on) and, when `exact`, by the exact record, forced to the disk and renamed over coord.d; coord.d is
// never seen half-written.
//
// The exact record follows the generator state: the marker line, then the
// time, time step and box, then per atom the position and deriv1 to deriv4,
// every value as the two 32-bit halves of its encoding. A run read from it
// continues bit for bit; the values in E20.11 alone keep 11 digits.
void replace_coord(bool exact);

// Final configuration of a run that ended normally; with the exact record
// when pressure control or a deformation is on (a continued run is then
// exact), without it otherwise.
void write_data3();

// cell.d, the cell report of a run whose cell moves: created (after the
// set-up has passed) with its two header lines; write_data2 then adds one
// line per report step: time (fs), lengths a b c (A), angles alpha beta gamma
// (degrees), the vectors a, b, c (A), volume (A^3), pressure and the pressure
// tensor xx yy zz yz xz xy (GPa, compression positive).
inline constexpr const char* cell_report_name = "cell.d";
void open_cell_report();

inline constexpr const char* exact_record_marker = "exact values of this configuration:";

// Where the replacement of coord.d is written before it is renamed.
inline constexpr const char* coord_replacement_path = "coord.d.tmp";

// Closes and deletes an unfinished replacement of coord.d (after a fatal stop).
void discard_coord_replacement();

}  // namespace covmd
