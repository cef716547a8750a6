#include "minimize/cell_relax.h"

#include <cmath>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/finite_check.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "core/format.h"
#include "core/periodic.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "domain/atom_exchange.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "minimize/conmin.h"
#include "minimize/minimize.h"
#include "parallel/checked_sum.h"
#include "parallel/rank_sum.h"
#include "parallel/ranks.h"

namespace covmd {
namespace {

constexpr const char* evaluation_kind = "minimiser evaluation";
constexpr double gpa_per_ev_per_a3 = 160.21766208;

// The entry (row, column) of F for each strain variable, in the order xx yy zz yz xz xy.
constexpr int strain_row[6] = {0, 1, 2, 1, 0, 0};
constexpr int strain_column[6] = {0, 1, 2, 2, 2, 1};

// What calcfg needs beyond the minimiser's vectors.
struct RelaxFrame {
  double start[3][3];     // h0, upper triangular
  double v0;              // its volume
  double scale;           // c = v0^(1/3)
  int strains;            // 1, 3 or 6 strain variables
  double p0[6];           // target, eV/A^3
  double f[3][3];         // F of the last evaluation
  // s of every atom this rank owns (every atom on one rank), by its row:
  // row[i] of atom i, 0 for a ghost. The owned atoms keep their order when
  // the ghosts are chosen anew, though not their indices.
  double reference[3][npmax + 1];
  int row[npmax + 1];
};

RelaxFrame frame;

int strain_count(CellRelaxation mode) {
  return mode == CellRelaxation::isotropic ? 1 : mode == CellRelaxation::axes ? 3 : 6;
}

// The rows of the atoms as they are now held.
void number_rows() {
  const bool all_owned = !several_ranks();
  int k = 0;
  for (int i = 1; i <= sim.np; ++i) frame.row[i] = all_owned || sim.atom_owned[i] ? ++k : 0;
}

// F from the strain variables after the n_atoms positions.
void deformation_gradient(const double* x, int n_atoms, double (&f)[3][3]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) f[a][b] = a == b ? 1.0 : 0.0;
  const double* e = x + 3 * n_atoms;
  if (frame.strains == 1) {
    for (int a = 0; a < 3; ++a) f[a][a] += e[0] / frame.scale;
    return;
  }
  for (int k = 0; k < frame.strains; ++k) f[strain_row[k]][strain_column[k]] += e[k] / frame.scale;
}

// The cell F h0 into the state and every atom to r = F s.
void place(const double (&f)[3][3]) {
  double h[3][3] = {};
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b)
      for (int c = a; c <= b; ++c) h[a][b] += f[a][c] * frame.start[c][b];
  for (int a = 0; a < 3; ++a) sim.box[a] = h[a][a];
  sim.tilt[0] = h[0][1];
  sim.tilt[1] = h[0][2];
  sim.tilt[2] = h[1][2];
  // The ghosts follow from their owners when they are chosen anew.
  for (int i = 1; i <= sim.np; ++i) {
    const int k = frame.row[i];
    if (k == 0) continue;
    const double s[3] = {frame.reference[0][k], frame.reference[1][k], frame.reference[2][k]};
    for (int a = 0; a < 3; ++a) sim.position[a][i] = f[a][0] * s[0] + f[a][1] * s[1] + f[a][2] * s[2];
  }
}

double cell_volume() { return sim.box[0] * sim.box[1] * sim.box[2]; }

// H, and its gradient in the variable layout, at the state as placed.
double enthalpy_and_gradient(int n_atoms, double* g) {
  const double (&f)[3][3] = frame.f;
  for (int k = 1; k <= n_atoms; ++k) {
    const int i = mn.min_atoms[k];
    for (int a = 0; a < 3; ++a) {
      // dH/ds_a = -sum_b F_ba f_b
      double sum = 0.0;
      for (int b = 0; b < 3; ++b) sum += f[b][a] * sim.atom_force[b][i];
      g[a * n_atoms + k - 1] = -sum;
    }
  }
  double w[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) w[a][b] = 0.5 * (tally.virial[a][b] + tally.virial[b][a]);
  double gf[3][3];
  const double v = cell_volume();
  strain_gradient(w, f, v, frame.v0, frame.p0, gf);
  double* ge = g + 3 * n_atoms;
  if (frame.strains == 1) {
    ge[0] = (gf[0][0] + gf[1][1] + gf[2][2]) / frame.scale;
  } else {
    for (int k = 0; k < frame.strains; ++k) ge[k] = gf[strain_row[k]][strain_column[k]] / frame.scale;
  }
  const double p = (frame.p0[0] + frame.p0[1] + frame.p0[2]) / 3.0;
  double h = sim.potential_energy + p * v;
  for (int k = 0; k < 6; ++k) {
    const int a = strain_row[k];
    const int b = strain_column[k];
    const double d = frame.p0[k] - (a == b ? p : 0.0);
    h += frame.v0 * d * (f[a][b] - (a == b ? 1.0 : 0.0));
  }
  return h;
}

void evaluate(int n, const double* x, double& h, double* g) {
  const int n_atoms = (n - frame.strains) / 3;
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= n_atoms; ++k) frame.reference[c][frame.row[mn.min_atoms[k]]] = x[c * n_atoms + k - 1];
  deformation_gradient(x, n_atoms, frame.f);
  place(frame.f);
  try {
    check_box();
  } catch (FatalError& error) {
    error.lines.push_back("in the cell relaxation, evaluation " + std::to_string(mn.evaluation_count + 1));
    throw;
  }
  evaluate_for_minimiser();
  number_rows();
  h = enthalpy_and_gradient(n_atoms, g);
}

// The start of a round: h0 and s from the state, F = I.
void start_round() {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) frame.start[a][b] = 0.0;
  for (int a = 0; a < 3; ++a) frame.start[a][a] = sim.box[a];
  frame.start[0][1] = sim.tilt[0];
  frame.start[0][2] = sim.tilt[1];
  frame.start[1][2] = sim.tilt[2];
  frame.v0 = cell_volume();
  frame.scale = std::cbrt(frame.v0);
  for (int a = 0; a < 3; ++a)
    for (int i = 1; i <= sim.np; ++i)
      if (frame.row[i] != 0) frame.reference[a][frame.row[i]] = sim.position[a][i];
}

// The largest force on a moving atom and the largest difference of a relaxed
// stress component from its target, from the last evaluation.
void measure(CellRelaxResult& r) {
  r.largest_force = 0.0;
  for (int k = 1; k <= mn.min_atom_count; ++k) {
    const int i = mn.min_atoms[k];
    double s = 0.0;
    for (int a = 0; a < 3; ++a) s += sim.atom_force[a][i] * sim.atom_force[a][i];
    r.largest_force = std::fmax(r.largest_force, std::sqrt(s));
  }
  ranks::max(&r.largest_force, 1);
  const double v = cell_volume();
  double difference[6];
  for (int k = 0; k < 6; ++k) {
    const int a = strain_row[k];
    const int b = strain_column[k];
    const double p = 0.5 * (tally.virial[a][b] + tally.virial[b][a]) / v;
    difference[k] = (p - frame.p0[k]) * gpa_per_ev_per_a3;
  }
  r.largest_stress_difference = 0.0;
  if (frame.strains == 1) {
    r.largest_stress_difference = std::fabs((difference[0] + difference[1] + difference[2]) / 3.0);
    return;
  }
  for (int k = 0; k < frame.strains; ++k)
    r.largest_stress_difference = std::fmax(r.largest_stress_difference, std::fabs(difference[k]));
}

}  // namespace

void strain_gradient(const double (&w)[3][3], const double (&f)[3][3], double v, double v0, const double (&p0)[6],
                     double (&g)[3][3]) {
  // F^-1 of the upper triangular F, then its transpose
  double inv[3][3] = {};
  inv[0][0] = 1.0 / f[0][0];
  inv[1][1] = 1.0 / f[1][1];
  inv[2][2] = 1.0 / f[2][2];
  inv[0][1] = -f[0][1] * inv[0][0] * inv[1][1];
  inv[1][2] = -f[1][2] * inv[1][1] * inv[2][2];
  inv[0][2] = -(f[0][1] * inv[1][2] + f[0][2] * inv[2][2]) * inv[0][0];
  const double p = (p0[0] + p0[1] + p0[2]) / 3.0;
  double stress[3][3];  // p V I - W
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) stress[a][b] = (a == b ? p * v : 0.0) - w[a][b];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double sum = 0.0;
      for (int c = 0; c < 3; ++c) sum += stress[a][c] * inv[b][c];  // (F^-T)_cb = inv[b][c]
      g[a][b] = a <= b ? sum : 0.0;
    }
  for (int k = 0; k < 6; ++k) {
    const int a = strain_row[k];
    const int b = strain_column[k];
    g[a][b] += v0 * (p0[k] - (a == b ? p : 0.0));
  }
}

void relax_cell_and_atoms() {
  const RunOptions& o = run_options;
  frame.strains = strain_count(o.relax_cell);
  for (int k = 0; k < 6; ++k) frame.p0[k] = o.relax_stress[k] / gpa_per_ev_per_a3;
  if (sim.potential_kind == potential_kind::tight_binding)
    throw FatalError(std::vector<std::string>{"*** cell relaxation: the tight-binding model gives no stress"});

  mn.min_atom_count = sim.moving_count;
  for (int k = 1; k <= mn.min_atom_count; ++k) mn.min_atoms[k] = sim.moving_atoms[k];
  for (double& w : mn.min_work) w = 0.0;

  tally.virial_on = true;
  mn.evaluation_count = 0;
  sim.list_rebuild_flag = 1;
  // On several ranks the atoms go to their owners, which keep them through
  // the relaxation; the strains, last in the variables, are held by every rank.
  if (several_ranks()) {
    distribute_atoms(ghost_reach());
    mn.min_atom_count = sim.moving_count;
    for (int k = 1; k <= mn.min_atom_count; ++k) mn.min_atoms[k] = sim.moving_atoms[k];
  }
  number_rows();
  model();
  report_list_length();
  check_finite_energy(evaluation_kind, mn.evaluation_count);
  print_line(FreeLine().text(" INITIAL ENERGY IS ").real(sim.potential_energy).view());
  const int n_atoms = mn.min_atom_count;
  const int n = 3 * n_atoms + frame.strains;
  for (int i = 0; i < n; ++i) mn.min_x[i] = mn.min_g[i] = 0.0;

  CellRelaxResult& r = cell_relax_result;
  r = CellRelaxResult{};
  double last_force = 0.0;
  double last_stress_difference = 0.0;
  for (r.rounds = 1; r.rounds <= relax_max_rounds; ++r.rounds) {
    start_round();
    for (int c = 0; c < 3; ++c)
      for (int k = 1; k <= n_atoms; ++k) mn.min_x[c * n_atoms + k - 1] = frame.reference[c][frame.row[mn.min_atoms[k]]];
    for (int k = 0; k < frame.strains; ++k) mn.min_x[3 * n_atoms + k] = 0.0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) frame.f[a][b] = a == b ? 1.0 : 0.0;
    double h = enthalpy_and_gradient(n_atoms, mn.min_g);
    // conmin's test |g| <= eps |x| set to a gradient norm of the force
    // tolerance: below it every force is, and the stress difference
    // V (P - P0) / c with it, some 1e-3 GPa in a cell of 1000 A^3.
    DotSum x2_sum;
    for (int i = 0; i < 3 * n_atoms; ++i) x2_sum.add(mn.min_x[i] * mn.min_x[i]);
    sum_over_ranks(x2_sum);
    const double x2 = x2_sum.value();  // the strains are 0
    const double eps = std::fmax(min_tolerance, relax_force_tolerance / std::sqrt(std::fmax(1.0, x2)));
    run_conmin(evaluate, n, h, eps, frame.strains);
    // The state holds the last evaluation; conmin's x is its point except
    // after a failed line search, which ends on a trial: place it again.
    measure(r);
    print_line(FreeLine().text("cell relaxation round").integer(r.rounds).text(", largest force (eV/A)").real(r.largest_force).view());
    print_line(FreeLine().text("largest stress difference (GPa)").real(r.largest_stress_difference).view());
    r.converged = r.largest_force <= relax_force_tolerance && r.largest_stress_difference <= relax_stress_tolerance;
    if (r.converged) break;
    // A round that gained nothing on the last one will not be followed by one that does.
    const bool stalled = r.rounds > 1 && r.largest_force > 0.9 * last_force &&
                         r.largest_stress_difference > 0.9 * last_stress_difference;
    if (stalled) break;
    last_force = r.largest_force;
    last_stress_difference = r.largest_stress_difference;
  }
  if (r.rounds > relax_max_rounds) r.rounds = relax_max_rounds;
  tally.virial_on = false;

  // Fixed atoms followed the cell too: every atom is folded.
  const TiltedImage cell;
  for (int i = 1; i <= sim.np; ++i) cell.fold(sim.position[0][i], sim.position[1][i], sim.position[2][i]);
  print_line(FreeLine()
                 .text(r.converged ? "cell relaxed: lengths" : "cell not relaxed to the tolerances: lengths")
                 .real(sim.box[0])
                 .real(sim.box[1])
                 .real(sim.box[2])
                 .view());
  print_line(FreeLine().text("tilts").real(sim.tilt[0]).real(sim.tilt[1]).real(sim.tilt[2]).view());
}

}  // namespace covmd
