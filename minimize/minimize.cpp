// Run mode 6: the moving atoms are relaxed by conmin, with calcfg mapping the
// flat variable vector onto `position` and evaluating `model`.
//
// Which atoms move: every atom whose class is not 2, that is `moving_atoms`,
// in the order of their lines in coord.d. Fixed atoms never move.
//
// Evaluations are numbered for the non-finite guard: the initial evaluation is
// 0 and conmin's calls are 1, 2, ..., the call counts of its progress lines.
#include "minimize/minimize.h"

#include <cmath>
#include <cstdio>

#include "bondorder/bondorder.h"
#include "core/finite_check.h"
#include "core/format.h"
#include "core/held_atoms.h"
#include "core/periodic.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/thread_choice.h"
#include "domain/atom_exchange.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "minimize/cell_relax.h"
#include "minimize/conmin.h"

namespace covmd {

MinimizerState mn;

namespace {

constexpr const char* evaluation_kind = "minimiser evaluation";

// Fills g with minus atom_force of the first n_atoms listed atoms in the variable layout.
void gather_gradient(int n_atoms, double* g) {
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) g[c * n_atoms + k - 1] = -sim.atom_force[c][mn.min_atoms[k]];
}

}  // namespace

void run_conmin(ConminFunction evaluate, int n, double& f, double eps, int shared) {
  int call_count = 0;
  int iteration_count = 0;
  int nflag = 0;
  conmin(evaluate, n, mn.min_x, f, mn.min_g, call_count, iteration_count, eps, nflag, min_max_calls, mn.min_work,
         min_print_interval, 5 * n + 2, ranks::self() == 0 ? stdout : nullptr, min_smallest_step, shared);
  print_line(FreeLine().text("nflag= ").integer(nflag).view());
}

void evaluate_for_minimiser() {
  // The energy models rebuild their lists at every evaluation: the line search
  // may jump by more than the skin. On several ranks the ghosts are chosen
  // anew for the trial point, each rank keeping its atoms and so its share of
  // the variables, in the same order.
  sim.list_rebuild_flag = 1;
  if (several_ranks()) {
    refresh_ghosts(ghost_reach());
    for (int k = 1; k <= mn.min_atom_count; ++k) mn.min_atoms[k] = sim.moving_atoms[k];
  }
  sim.potential_energy = 0.0;
  model();
  report_list_length();
  thread_choice_tick();
  ++mn.evaluation_count;
  check_finite_energy(evaluation_kind, mn.evaluation_count);
}

void calcfg(int n, const double* x, double& f, double* g) {
  const int n_atoms = n / 3;
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) sim.position[c][mn.min_atoms[k]] = x[c * n_atoms + k - 1];

  evaluate_for_minimiser();

  f = sim.potential_energy;
  gather_gradient(n_atoms, g);
}

void minimize() {
  if (run_options.relax_cell != CellRelaxation::off) {
    relax_cell_and_atoms();
    return;
  }
  const int n_vars_max = 3 * npmax;
  for (int i = 0; i < n_vars_max; ++i) {
    mn.min_x[i] = 0.0;
    mn.min_g[i] = 0.0;
  }
  for (double& w : mn.min_work) w = 0.0;

  sim.list_rebuild_flag = 1;
  // On several ranks the atoms go to their owners, which keep them through
  // the minimisation: the variables of a rank are those of its moving atoms.
  if (several_ranks()) distribute_atoms(ghost_reach());
  mn.min_atom_count = sim.moving_count;
  for (int k = 1; k <= mn.min_atom_count; ++k) mn.min_atoms[k] = sim.moving_atoms[k];
  const int n_atoms = mn.min_atom_count;
  const int n = 3 * n_atoms;

  mn.evaluation_count = 0;
  model();
  report_list_length();
  check_finite_energy(evaluation_kind, mn.evaluation_count);
  print_line(FreeLine().text(" INITIAL ENERGY IS ").real(sim.potential_energy).view());

  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) mn.min_x[c * n_atoms + k - 1] = sim.position[c][mn.min_atoms[k]];
  gather_gradient(n_atoms, mn.min_g);

  double f = sim.potential_energy;
  run_conmin(calcfg, n, f, min_tolerance);

  if (cell_tilted()) {
    const TiltedImage cell;
    for (int k = 1; k <= n_atoms; ++k) {
      double& x = mn.min_x[k - 1];
      double& y = mn.min_x[n_atoms + k - 1];
      double& z = mn.min_x[2 * n_atoms + k - 1];
      cell.fold(x, y, z);
      sim.position[0][mn.min_atoms[k]] = x;
      sim.position[1][mn.min_atoms[k]] = y;
      sim.position[2][mn.min_atoms[k]] = z;
    }
    return;
  }
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) {
      const int v = c * n_atoms + k - 1;
      mn.min_x[v] = fold(mn.min_x[v], sim.box[c]);
      sim.position[c][mn.min_atoms[k]] = mn.min_x[v];
    }
}

}  // namespace covmd
