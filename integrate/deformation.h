// Deformation at a constant strain rate: a tensile (or compressive) test
// along one axis, or a shear of one tilt, with the other axes held or left to
// the barostat, and the stress-strain curve in strain.d.
//
// The deformed entry of the cell h (upper triangular, integrate/pressure.h)
// follows, with t = time - t0 the time since the deformation started and h0
// its reference cell:
//
//   axis a, engineering   h_aa(t) = h0_aa (1 + rate t),   strain h_aa / h0_aa - 1
//   axis a, true          h_aa(t) = h0_aa exp(rate t),    strain ln(h_aa / h0_aa)
//   tilt ab (a < b)       h_ab(t) = h0_ab + rate t h_bb,  strain (h_ab - h0_ab) / h_bb
//
// Each step, after the corrector and the barostat, the cell is brought to the
// value of the step's time by the affine map mu of integrate/barostat.h
// (`deform`): mu = h_aa(t) / h_aa on axis a, mu = 1 + d / h_bb e_a e_b^T for a
// tilt moved by d. Every atom keeps its fractional coordinates; the moving
// atoms' d1..d3 take mu^-T, as under the barostat (they are the Taylor terms
// of the velocity, scaled as momenta), so the deformation adds no streaming
// velocity: the atoms follow the cell through their positions, and the
// thermostat sees only the thermal motion. Being computed from the target
// and the cell as it stands, the map does not accumulate rounding.
//
// The other axes stay as read (lateral fixed), or the barostat moves them
// (lateral barostat: it then leaves the deformed strain alone, BarostatState
// held). The stress written is -P, tension positive, in GPa, from the
// virial of the report step's force evaluation: the virial is summed in the
// report steps' evaluations (and in those the barostat needs).
//
// The reference (t0, h0) is that of the run that started the deformation:
// coord.d carries it in its record "deformation_reference" (after the
// barostat's record, before the exact record), and a continued run takes it
// from there, so that 5 + 5 steps give the bytes of 10. Without the record
// t0 is the time read and h0 the cell read.
#pragma once

#include <string>

#include "core/run_files.h"
#include "integrate/barostat.h"

namespace covmd {

struct DeformationState {
  bool active = false;   // a deformation in a run mode that moves atoms
  int row = 0;           // the deformed entry h[row][column] of the cell
  int column = 0;
  double start[3][3] = {};   // h0: the reference cell
  double start_time = 0.0;   // t0, fs: the time the deformation started
  double strain = 0.0;       // at the last measurement
  double stress[6] = {};     // GPa, xx yy zz yz xz xy, tension positive, at the last measurement
  CellHooks hooks;           // the barostat's: the box check and the writer of the last good coord.d
  OutputFile file;           // strain.d
};

inline DeformationState deformation;

inline constexpr const char* strain_file_name = "strain.d";

// The reference carried in coord.d, after the generator-state record (and
// the barostat's): `present` once take_deformation_record has read it.
struct CarriedReference {
  bool present = false;
  double start_time = 0.0;
  double cell[6] = {};  // a_x b_y c_z xy xz yz
};
inline CarriedReference carried_reference;

// The record in coord.d: the keyword, then t0 and h0's a_x b_y c_z xy xz yz,
// each double as the two signed 32-bit halves of its encoding.
inline constexpr const char* reference_keyword = "deformation_reference";
std::string reference_record(const DeformationState& d);

// Takes `line` as the deformation's record of coord.d when it starts with
// reference_keyword (false otherwise); a malformed record is a read error.
bool take_deformation_record(const std::string& line);

// Appends the record of the reference to coord.d when a deformation is on.
void coord_write_deformation();

// Checks the deformation options of run_options (and relax_cell) against the run (after
// setbaro: it marks the strains the barostat then leaves), takes the
// reference (the carried one, or the time and cell read) and turns on the virial of the start-up evaluation. hooks.check_cell
// runs with each new cell in the state and throws when it is too small;
// hooks.keep_configuration then writes the configuration before the refused
// change where a continued run finds it (either may be null).
void setdeform(const CellHooks& hooks);

// Creates strain.d and writes its header; nothing without a deformation.
void open_strain_file();

// The stress and strain of the current cell from the last force evaluation
// (the virial summed in it), for the step-0 report.
void measure_strain();

// Brings the cell to the strain of the step's time; at a report step first
// measures the stress of the step. Nothing when not active.
void deform_cell();

// The row of the last measurement in strain.d; checked flush.
void write_strain();

// Closes strain.d; throws FatalError when data did not reach it.
void finish_strain_file();

// The target of the deformed entry of h at time t (fs) from the reference cell
// and the current cell: h_aa(t) or h_ab(t) above.
double deformed_target(const double (&start)[3][3], const double (&h)[3][3], int row, int column, double rate,
                       bool true_strain, double t);

}  // namespace covmd
