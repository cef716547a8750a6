/*
 * Strains one length or tilt of the cell at a set rate and records the resulting stress.
 * setdeform() stores the reference cell and start time in the shared deformation state; it must
 * follow setbaro(), because it reads and edits barostat_state. deform_cell() then works out the
 * target entry from that reference and has deform() move cell, atoms and velocities together. On
 * report steps it first calls measure_strain(), whose stored values write_strain() prints. The
 * reference travels through coord.d, so a continued run keeps the same origin of strain.
 */
#include "integrate/deformation.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/kinds.h"
#include "core/rng_hooks.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "integrate/barostat.h"
#include "integrate/gear.h"
#include "integrate/pressure.h"

namespace covmd {
namespace {

// The strain of each reported component, xx yy zz yz xz xy.
constexpr int component_row[6] = {0, 1, 2, 1, 0, 0};
constexpr int component_column[6] = {0, 1, 2, 2, 2, 1};

// 1/ps in 1/fs.
constexpr double per_fs_per_ps = 1e-3;

[[noreturn]] void bad_option(const std::string& what) {
  throw FatalError(std::vector<std::string>{"*** deformation: " + what});
}

bool true_strain() { return run_options.strain_kind == StrainKind::true_strain; }

bool report_step(int step) { return step % sim.report_interval == 0; }

// Undoes deformed_target(): the stretch along an axis, or for a shear the change of the tilt over
// the present length h[b][b]. A length going from 20 to 22 gives an engineering strain of 0.1 and
// a true strain of ln 1.1 = 0.0953.
double strain_of(const double (&h)[3][3]) {
  const DeformationState& d = deformation;
  const int a = d.row;
  const int b = d.column;
  if (a != b) return (h[a][b] - d.start[a][b]) / h[b][b];
  const double stretch = h[a][a] / d.start[a][a];
  return true_strain() ? std::log(stretch) : stretch - 1.0;
}

// The entries of h in the order of the record: a_x b_y c_z xy xz yz.
constexpr int record_row[6] = {0, 1, 2, 0, 0, 1};
// The off-diagonal entries run xy xz yz here but yz xz xy in the component tables, so the two
// pairs of tables are not interchangeable.
constexpr int record_column[6] = {0, 1, 2, 1, 2, 2};

// The time since the deformation started.
double elapsed() { return sim.time - deformation.start_time; }

// The virial is summed in the next step's evaluation when it is a report
// step, or when the barostat has asked for it.
void ask_for_virial(int next_step) {
  const bool report = report_step(next_step);
  // With an active barostat a flag that is already up stays up, because the barostat's move may
  // fall on a step that is not a report step.
  tally.virial_on = barostat_state.active ? (tally.virial_on || report) : report;
}

}  // namespace

// With start 20, rate 1e-5 per fs and t = 1000 fs, an axis goes to 20.2 as engineering strain and
// to 20 exp(0.01) = 20.201 as true strain. A shear from tilt 0 with a column length of 20 goes to
// 0.2; it uses the present length, which a lateral barostat may have changed.
double deformed_target(const double (&start)[3][3], const double (&h)[3][3], int row, int column, double rate,
                       bool true_strain, double t) {
  if (row != column) return start[row][column] + rate * t * h[column][column];
  return true_strain ? start[row][row] * std::exp(rate * t) : start[row][row] * (1.0 + rate * t);
}

void setdeform(const CellHooks& hooks) {
  DeformationState& d = deformation;
  // Cleared first, so that a run without deform leaves the later calls with nothing to do.
  d.active = false;
  d.hooks = hooks;
  const RunOptions& o = run_options;
  const bool moves = sim.run_mode != run_mode::minimisation && sim.run_mode != run_mode::static_forces;
  // The other change of the cell that options.d asks for, checked here with the run mode.
  if (o.relax_cell != CellRelaxation::off && sim.run_mode != run_mode::minimisation)
    throw FatalError(std::vector<std::string>{"*** cell relaxation: relax_cell needs run mode 6"});
  if (o.deform != DeformAxis::none && !moves) bad_option("deform needs a run mode that moves atoms");
  if (o.deform == DeformAxis::none) {
    if (o.strain_rate != 0.0 || o.lateral != LateralAxes::fixed || o.strain_kind != StrainKind::engineering)
      bad_option("strain_rate, strain_kind and lateral need the keyword deform");
    return;
  }
  // Both tables are indexed by the value of DeformAxis, so they depend on its order. Slot 0 is a
  // filler, since none has already returned.
  static constexpr int rows[] = {0, 0, 1, 2, 0, 0, 1};
  static constexpr int columns[] = {0, 0, 1, 2, 1, 2, 2};
  d.row = rows[static_cast<int>(o.deform)];
  d.column = columns[static_cast<int>(o.deform)];
  if (d.row != d.column && true_strain()) bad_option("a shear has one strain: strain_kind true is for an axis");
  // A rate of -0.1 per ps with a 1 fs step over 10000 steps gives -1e-4 * 10000 = -1, where the
  // factor 1 + strain reaches zero. True strain is exempt because its exponential stays positive.
  const double run_strain = o.strain_rate * per_fs_per_ps * sim.time_step * sim.total_steps;
  if (d.row == d.column && !true_strain() && run_strain <= -1.0)
    bad_option("an engineering strain rate this negative would take the cell to zero length within the run");
  if (sim.potential_kind == potential_kind::tight_binding) bad_option("the tight-binding model gives no stress");
  if (o.lateral == LateralAxes::barostat) {
    if (!barostat_state.enabled) bad_option("lateral barostat needs pressure control");
    if (o.barostat.coupling == CellCoupling::isotropic)
      bad_option("lateral barostat needs a barostat that moves each axis on its own, not the isotropic one");
    // With no axis named, every axis except a deformed one is free; once one is named, only the
    // named ones are. For a stretch along x with none named, held is true for x and false for y
    // and z. Under a shear no length is deformed, so all three can be free.
    const bool any = o.lateral_axes[0] || o.lateral_axes[1] || o.lateral_axes[2];
    for (int a = 0; a < 3; ++a) {
      const bool free = (any ? o.lateral_axes[a] : true) && !(d.row == d.column && d.row == a);
      if (any && o.lateral_axes[a] && !free) bad_option("lateral barostat names the deformed axis");
      barostat_state.held[a][a] = !free;
    }
    // The tilts move only under the full coupling; the sheared one never.
    barostat_state.held[d.row][d.column] = true;
  } else if (barostat_state.enabled) {
    bad_option("pressure control with a deformation needs lateral barostat");
  }
  d.active = true;
  const Cell h = current_cell();
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) d.start[a][b] = h.h[a][b];
  d.start_time = sim.time;
  // Cell and start time are replaced together: the target is computed from both, so a mix of old
  // and new would make the cell jump at the first step.
  if (carried_reference.present) {
    for (int k = 0; k < 6; ++k) d.start[record_row[k]][record_column[k]] = carried_reference.cell[k];
    d.start_time = carried_reference.start_time;
  }
  d.strain = 0.0;
  for (double& s : d.stress) s = 0.0;
  tally.virial_on = true;  // for the strain.d row of step 0
}

void open_strain_file() {
  DeformationState& d = deformation;
  if (!d.active) return;
  if (!d.file.open(strain_file_name)) throw FatalError(d.file.failure("create"));
  // The labels are all five characters wide, which keeps the heading in line.
  const char* kind = d.row != d.column ? "shear" : true_strain() ? " true" : "  eng";
  d.file.write_line(std::string("#   step      time/fs   ") + kind +
                    " strain        sxx/GPa        syy/GPa        szz/GPa        syz/GPa        sxz/GPa        sxy/GPa");
}

void measure_strain() {
  DeformationState& d = deformation;
  if (!d.active) return;
  double p[3][3];
  pressure_tensor(tally.virial, p);
  // Stress is minus the pressure tensor, so tension comes out positive.
  for (int k = 0; k < 6; ++k) d.stress[k] = -p[component_row[k]][component_column[k]] * gpa_per_ev_per_a3;
  d.strain = strain_of(current_cell().h);
}

void deform_cell() {
  DeformationState& d = deformation;
  if (!d.active) return;
  // Measured before the cell moves, because the virial in tally belongs to the present cell and
  // the strain must be that of the same cell.
  if (report_step(sim.step_index)) measure_strain();

  const Cell h = current_cell();
  const int a = d.row;
  const int b = d.column;
  const double rate = run_options.strain_rate * per_fs_per_ps;
  // The target comes from the reference and the elapsed time, not from the previous cell, so
  // rounding does not pile up over the steps.
  const double target = deformed_target(d.start, h.h, a, b, rate, true_strain(), elapsed());
  double mu[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  double mu_inverse[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  if (a == b) {
    mu[a][a] = target / h.h[a][a];
    mu_inverse[a][a] = h.h[a][a] / target;
  } else {
    // Row a of mu h gains mu[a][b] times row b, which brings h[a][b] to the target: from 1.0 to
    // 1.5 with h[b][b] = 20, the entry is 0.025. A single off-diagonal entry squares to zero, so
    // changing its sign gives the exact inverse.
    mu[a][b] = (target - h.h[a][b]) / h.h[b][b];
    mu_inverse[a][b] = -mu[a][b];
  }

  // The new cell must pass the box check before anything moves.
  const double old_box[3] = {sim.box[0], sim.box[1], sim.box[2]};
  const double old_tilt[3] = {sim.tilt[0], sim.tilt[1], sim.tilt[2]};
  if (a == b) {
    sim.box[a] = target;
  } else {
    const double d_ab = target - h.h[a][b];
    if (a == 0 && b == 1) {
      sim.tilt[0] = target;
      // Shearing x along y also shifts the third cell vector by its own y component: with mu[0][1]
      // = 0.025 and h[1][2] = 4, the xz tilt grows by 0.1.
      sim.tilt[1] += mu[0][1] * h.h[1][2];
    } else {
      // Row 2 of h holds only h[2][2], so an xz or yz shear changes one tilt and no other.
      sim.tilt[a == 0 ? 1 : 2] += d_ab;
    }
  }
  try {
    if (d.hooks.check_cell != nullptr) d.hooks.check_cell();
  } catch (FatalError& error) {
    // h was read before the trial, so the strain reported is that of the last accepted cell, not
    // of the refused one.
    error.lines.push_back(std::string(
        FreeLine().text("step ").integer(sim.step_index).text(" of the deformation, strain").real(strain_of(h.h)).view()));
    if (!error.lines.back().empty() && error.lines.back().back() == '\n') error.lines.back().pop_back();
    // The old cell goes back before keep_configuration() is called, so that cell and atoms match
    // in what it writes.
    for (int k = 0; k < 3; ++k) {
      sim.box[k] = old_box[k];
      sim.tilt[k] = old_tilt[k];
    }
    if (d.hooks.keep_configuration != nullptr) d.hooks.keep_configuration();
    throw;
  }
  // deform() applies mu to the cell in the state, so the trial values must be out of it, or the
  // step would count twice.
  for (int k = 0; k < 3; ++k) {
    sim.box[k] = old_box[k];
    sim.tilt[k] = old_tilt[k];
  }
  deform(mu, mu_inverse);
  if (sim.list_rebuild_flag != 1) skin_check();
  ask_for_virial(sim.step_index + 1);
}

void write_strain() {
  DeformationState& d = deformation;
  if (!d.active) return;
  char line[256];
  // Strain and stress are those of the last measure_strain(), while step and time are read now, so
  // the row is consistent only on a step that was measured. n tracks the length for the appended
  // stresses.
  int n = std::snprintf(line, sizeof line, "%8d %14.6f %14.8f", sim.step_index, elapsed(), d.strain);
  for (double s : d.stress) n += std::snprintf(line + n, sizeof line - n, " %14.6e", s);
  d.file.write_line(std::string_view(line, static_cast<std::size_t>(n)));
  d.file.flush();
}

std::string reference_record(const DeformationState& d) {
  std::string record = reference_keyword;
  char word[32];
  const auto halves = [&](double value) {
    int low = 0;
    int high = 0;
    // Each double is stored as two integers holding its bits, so it reads back without decimal
    // rounding. An int takes at most 11 characters, so a width of 12 always leaves a blank between
    // words.
    split_bits(value, low, high);
    std::snprintf(word, sizeof word, "%12d%12d", low, high);
    record += word;
  };
  halves(d.start_time);
  for (int k = 0; k < 6; ++k) halves(d.start[record_row[k]][record_column[k]]);
  return record;
}

bool take_deformation_record(const std::string& line) {
  std::istringstream tokens(line);
  std::string keyword;
  tokens >> keyword;
  if (keyword != reference_keyword) return false;
  int words[14] = {};
  bool whole = true;
  for (int& w : words) {
    std::string text;
    tokens >> text;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), w);
    // A missing word leaves text empty and fails here, so a short record is caught as well as a
    // malformed one. The loop goes on regardless, and the verdict falls once below.
    whole = whole && !text.empty() && error == std::errc() && end == text.data() + text.size();
  }
  std::string surplus;
  tokens >> surplus;
  CarriedReference r{true, join_bits(words[0], words[1]), {}};
  for (int k = 0; k < 6; ++k) r.cell[k] = join_bits(words[2 + 2 * k], words[3 + 2 * k]);
  const bool lengths = r.cell[0] > 0.0 && r.cell[1] > 0.0 && r.cell[2] > 0.0;
  // Any pair of integers joins into some double, infinities and NaN included, so the values need
  // their own test after the words have passed.
  bool finite = std::isfinite(r.start_time);
  for (double v : r.cell) finite = finite && std::isfinite(v);
  if (!whole || !surplus.empty() || !lengths || !finite)
    files.coord.fail(std::string(reference_keyword) +
                     " needs fourteen whole numbers (time and cell: finite, positive lengths), not \"" + line + "\"");
  carried_reference = r;
  return true;
}

void coord_write_deformation() {
  // A run without deform writes no reference, so a later run that deforms takes its own starting
  // cell as the origin.
  if (!deformation.active) return;
  files.coord_out.write_line(reference_record(deformation));
}

void finish_strain_file() {
  DeformationState& d = deformation;
  if (!d.file.is_open()) return;
  // The result of closing is checked too, so that a failure to write the last rows ends in an
  // error.
  if (!d.file.close()) throw FatalError(d.file.failure("write"));
}

}  // namespace covmd
