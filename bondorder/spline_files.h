// Readers of the five spline data files of the bond-order model.
//
// Every file starts with one record holding the spline type code. The
// two-dimensional file then has a value section (records t, I, J, v ended by
// the first record with t <= 0) and a coefficient section; the four
// three-dimensional files have only coefficient blocks. A coefficient block is
// a header record of the cell indices followed by one record of 16 or 64
// reals. An end of file at the first item of a block header ends the file
// normally; an end anywhere else, a token that is not a number of the asked
// kind, or an index outside the tables is a fatal read error naming the file,
// the record and the value.
#pragma once

#include "bondorder/params.h"
#include "core/record_reader.h"

namespace covmd {

// Coefficients of one family of tricubic cells, indexed [L][M][N][l].
using TricubicCells = double[spline_grid + 1][spline_grid + 1][spline_grid + 1][65];

// Reads the type code and the value section of the two-dimensional file into
// corr2d_grid; returns the type code.
int read_spline_2d_values(RecordReader& file);

// Reads the coefficient section of the two-dimensional file into corr2d_coeff.
void read_spline_2d_cells(RecordReader& file);

// Reads a whole three-dimensional file into `cells`; returns its type code.
int read_spline_3d(RecordReader& file, TricubicCells& cells);

}  // namespace covmd
