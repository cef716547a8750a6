// Cell relaxation in run mode 6 (options.d: relax_cell): the positions and
// the cell relaxed together to a minimum of the enthalpy at a target
// pressure tensor P0.
//
// Variables: the moving atoms' positions s in the frame of the start cell h0
// (the layout of minimize.h: all x, then all y, then all z), followed by the
// strain variables c e_k, c = V0^(1/3). The cell is h = F h0 with F = I + E
// upper triangular; E has one variable (isotropic: E = e I), three (axes: E =
// diag(e_xx, e_yy, e_zz)) or six (full: xx yy zz yz xz xy). Every atom sits
// at r = F s: fixed atoms keep their start s, so they follow the cell.
//
// The function is H = U + p V + V0 sum_ab D_ab E_ab, with p the mean of the
// diagonal of P0 and D its rest (P0 - p I); for a hydrostatic target that is
// the enthalpy U + p V. Its gradient, with f_i the force on atom i and W the
// symmetric virial (core/tally.h):
//
//   dH/ds_i  = -F^T f_i
//   dH/dF_ab = ((p V - W) F^-T)_ab + V0 D_ab
//
// so near F = I the strain gradient is V (P0 - P)_ab: it vanishes where the
// static pressure tensor P = W / V has its target. Scaling the strain by c makes one unit of a strain variable move
// the far side of the cell by about one Angstrom, as a position variable
// moves an atom, which keeps the conjugate gradients' steps of one size.
//
// For a target that is not hydrostatic the term V0 D : E is the work of P0
// to first order in the strain of the round: where H is stationary,
// P = p I + (V0 / V) D F^T, which differs from P0 by D times the strain of
// the round. Each new round starts from the cell reached, as the new h0, so
// the difference shrinks with the strain that is left.
//
// conmin runs to its own test, set to a gradient norm of the force
// tolerance (or to its usual tolerance when that is tighter); the
// relaxation has ended when the largest force on a moving atom is at most
// relax_force_tolerance and the largest difference of a relaxed stress
// component from its target at most relax_stress_tolerance. Otherwise
// conmin starts again from where it ended, with that cell as h0 (a fresh
// restart pair), up to relax_max_rounds times, or until a round improves
// neither figure by a tenth.
//
// On several ranks each rank keeps its atoms and their variables, as in the
// plain minimisation; the strain variables, last, are held alike by every
// rank, their gradient from the virial summed over ranks, and conmin counts
// their terms once in its sums. The ghosts are chosen anew, with the cell,
// at every evaluation.
#pragma once

namespace covmd {

inline constexpr double relax_force_tolerance = 1e-3;   // eV/A
inline constexpr double relax_stress_tolerance = 5e-2;  // GPa
inline constexpr int relax_max_rounds = 20;

// The result of the last cell relaxation.
struct CellRelaxResult {
  double largest_force = 0.0;              // eV/A
  double largest_stress_difference = 0.0;  // GPa
  int rounds = 0;
  bool converged = false;
};

inline CellRelaxResult cell_relax_result;

// Relaxes positions and cell (run_options.relax_cell) to the target
// run_options.relax_stress; leaves the folded positions, the cell and the
// last evaluation in the state.
void relax_cell_and_atoms();

// The gradient of H over the strain entries of F, dH/dF_ab for a <= b (the
// rest 0), from the symmetric virial w (eV), F, the volumes v and v0 (A^3)
// and the target p0 (eV/A^3, xx yy zz yz xz xy).
void strain_gradient(const double (&w)[3][3], const double (&f)[3][3], double v, double v0, const double (&p0)[6],
                     double (&g)[3][3]);

}  // namespace covmd
