// Energy minimisation of the moving atoms (run mode 6).
//
// The minimiser's variables are one flat vector over the listed atoms
// `min_atoms[1..min_atom_count]`: all their x coordinates in list order, then
// all y, then all z, so variable k (0-based) of n listed atoms is component
// k / n of atom min_atoms[k % n + 1]. The gradient uses the same layout and is
// minus atom_force. Every other atom stays where it is.
#pragma once

#include "core/common_n.h"
#include "minimize/conmin.h"

namespace covmd {

struct MinimizerState {
  int min_atom_count;
  int min_atoms[npmax + 1];             // 1-based atom numbers
  // With the cell relaxed (minimize/cell_relax.h) up to six strain
  // variables follow the positions.
  double min_x[3 * npmax + 6];              // variables
  double min_g[3 * npmax + 6];              // gradient
  double min_work[5 * (3 * npmax + 6) + 2];  // conmin's work space
  int evaluation_count;                 // model evaluations made by this minimisation
};

extern MinimizerState mn;

// conmin's parameters in run mode 6. The tolerance is 1e-7 as a widened
// single-precision value.
inline constexpr double min_tolerance = 1.0000000116860974e-7;
inline constexpr int min_max_calls = 1500;
inline constexpr int min_print_interval = 20;
inline constexpr double min_smallest_step = 1e-20;

// Relaxes the moving atoms to a local minimum of the potential energy (with
// relax_cell in options.d, atoms and cell: minimize/cell_relax.h) and
// leaves their folded positions in `position`; atom_force and
// potential_energy hold the values of the last evaluation.
void minimize();

// conmin over the n variables mn.min_x (gradient mn.min_g, energy f at the
// start) with `evaluate` and the gradient tolerance eps, in mn.min_work; its
// end flag printed as " nflag= ". The last `shared` variables are held alike
// by every rank (conmin).
void run_conmin(ConminFunction evaluate, int n, double& f, double eps, int shared = 0);

// One evaluation of the energy models at the current positions, with the
// lists rebuilt (a line search may jump by more than the skin), counted in
// mn.evaluation_count and checked for non-finite values.
void evaluate_for_minimiser();

// conmin's callback: energy f and gradient g for the n variables x.
void calcfg(int n, const double* x, double& f, double* g);

}  // namespace covmd
