// Bicubic and tricubic correction splines of the bond order. Each cell
// polynomial is evaluated at the argument values themselves (coefficients are
// stored for absolute coordinates), and every routine returns the value and its
// partial derivatives. Outputs are zeroed on entry. Cell indices outside the
// grid (1..10) are clamped to its nearest cell, so an argument beyond the grid
// is evaluated with the polynomial of the last cell.
#pragma once

namespace covmd {

// Correction P of a carbon end: cell (I, J), x1 = hydrogen count + 1, x2 = carbon count + 1.
// A zero index (or t outside 1..2) throws FatalError with one line: t, centre_type, I, J.
void bcuint(int centre_type, int t, double x1, double x2, int I, int J, double& v, double& d1, double& d2);

// Radical/conjugation correction; clamps x1, x2 to 4 and x3 to 9 in place.
void radic(int type_i, int type_j, double& x1, double& x2, double& x3, double& v, double& d1, double& d2,
           double& d3);

// Dihedral prefactor; zero when x1 >= 4 or x2 >= 4.
void tor(double x1, double x2, double x3, double& v, double& d1, double& d2, double& d3);

}  // namespace covmd
