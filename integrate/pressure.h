// The pressure tensor of the periodic cell.
//
// P = (K + W_sym) / V, where K[a][b] = sum of m v_a v_b over the moving atoms
// (v = deriv1 / time_step), W is the virial sum of r_a F_b over every pair
// force of the last force evaluation (core/tally.h), W_sym its symmetric part
// (W is symmetric for any energy that does not change under a rotation of
// the whole system; only rounding tells the halves apart) and V the cell
// volume. Fixed atoms add no kinetic part. Inside covmd pressures are in
// eV/A^3; options and reports give them in GPa.
#pragma once

namespace covmd {

// One eV/A^3 in GPa.
inline constexpr double gpa_per_ev_per_a3 = 160.21766208;

// The cell as a 3 x 3 matrix whose columns are the cell vectors a, b, c, in
// the restricted triclinic form (a along x, b in the xy-plane: h is upper
// triangular): the columns (a_x, 0, 0), (xy, b_y, 0), (xz, yz, c_z) of
// sim.box and sim.tilt.
struct Cell {
  double h[3][3];
};

Cell current_cell();          // the cell of the simulation state
double volume(const Cell& c);  // det h, A^3

// K[a][b] in eV: the kinetic tensor of the moving atoms.
void kinetic_tensor(double (&k)[3][3]);

// The pressure tensor, eV/A^3, from the kinetic tensor of the moving atoms,
// the virial w (eV) and the volume of the current cell.
void pressure_tensor(const double (&w)[3][3], double (&p)[3][3]);

}  // namespace covmd
