/*
 * Moves the simulation cell toward a target stress and takes the atoms and velocities along.
 * take_barostat_record() may fill carried_stream, then setbaro() resets the shared barostat_state
 * and picks up that stream, so the record has to be read first. While active, barostat() counts
 * steps; when a move is due, it passes the pressure tensor and random numbers to cell_strain(),
 * strain_exponential() makes mu and its inverse, and deform() applies them. It also decides
 * whether the next force evaluation sums the virial, which a coming move depends on.
 * coord_write_barostat() writes the stream and the count out again.
 */
#include "integrate/barostat.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/kinds.h"
#include "core/format.h"
#include "core/periodic.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "core/team.h"
#include "integrate/gear.h"

namespace covmd {

namespace {

constexpr std::uint64_t stream_multiplier = 34522712143931ULL;  // 11^13
constexpr std::uint64_t stream_mask = (1ULL << 48) - 1;
constexpr double two_to_48 = 281474976710656.0;

// The strain of each stress component, xx yy zz yz xz xy.
constexpr int component_row[6] = {0, 1, 2, 1, 0, 0};
constexpr int component_column[6] = {0, 1, 2, 2, 2, 1};

bool diagonal(const double (&m)[3][3]) { return m[0][1] == 0.0 && m[0][2] == 0.0 && m[1][2] == 0.0; }

// The cell h into the state: its diagonal as the box lengths, the entries
// above it as the tilts. A cell that becomes tilted, or stops being so,
// changes how every model takes its images: the lists are built again.
void set_cell(const Cell& c) {
  // The comparison needs the tilt state from before the assignments. The flag is only raised here,
  // never lowered, so a caller that sets a trial cell must put the flag back itself, as barostat()
  // does.
  const bool was_tilted = cell_tilted();
  for (int a = 0; a < 3; ++a) sim.box[a] = c.h[a][a];
  sim.tilt[0] = c.h[0][1];
  sim.tilt[1] = c.h[0][2];
  sim.tilt[2] = c.h[1][2];
  if (cell_tilted() != was_tilted) sim.list_rebuild_flag = 1;
}

// The line after the box check's message: the step and the refused cell.
std::string refused_cell_line(const Cell& c) {
  FreeLine line;
  line.text("step").integer(sim.step_index).text(": the barostat's new cell").real(c.h[0][0]).real(c.h[1][1])
      .real(c.h[2][2]);
  if (c.h[0][1] != 0.0 || c.h[0][2] != 0.0 || c.h[1][2] != 0.0)
    line.text(" tilts").real(c.h[0][1]).real(c.h[0][2]).real(c.h[1][2]);
  line.text(" A");
  std::string text(line.view());
  // The text becomes one entry of error.lines, so a line end left by the formatter is dropped.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Whether the force evaluation of step `step` sums the virial: a step that
// moves the cell needs it, and so does a report step.
bool virial_due(const BarostatState& s, int interval, int step) {
  // since_move + 1 is the count that the next barostat() call reaches. With interval 10 the virial
  // comes on once since_move is 9; right after a move since_move is 0, so only interval 1 or a
  // report step asks for it. The test for a positive report interval must come first, as the
  // modulo would otherwise divide by zero.
  return s.since_move + 1 >= interval || (sim.report_interval > 0 && step % sim.report_interval == 0);
}

[[noreturn]] void bad_option(const std::string& what) {
  throw FatalError(std::vector<std::string>{"*** pressure control: " + what});
}

// Gaussian numbers for one move: as many as the coupling has strains.
void draw_noise(CellCoupling coupling, CellStream& stream, double (&r)[6]) {
  // Entries beyond the count are zeroed without a draw. Each number takes two uniforms, so a move
  // advances the stream by 2, 6 or 12 states; other counts would change the noise of every later
  // move.
  const int count = coupling == CellCoupling::isotropic ? 1 : coupling == CellCoupling::axes ? 3 : 6;
  for (int k = 0; k < 6; ++k) r[k] = k < count ? stream.gaussian() : 0.0;
}

}  // namespace

bool take_barostat_record(const std::string& line) {
  std::istringstream tokens(line);
  std::string keyword, state, count, surplus;
  tokens >> keyword;
  if (keyword != stream_keyword) return false;
  tokens >> state >> count >> surplus;
  std::uint64_t x = 0;
  std::uint64_t k = 0;
  const auto whole = [](const std::string& text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  // from_chars on an unsigned type takes no sign and reports overflow, so "-5" fails here. An even
  // state is refused because it would stay even and run through a shorter cycle, and 0 would stay
  // 0.
  if (!whole(state, x) || !whole(count, k) || !surplus.empty() || x % 2 == 0 || x > stream_mask)
    files.coord.fail(std::string(stream_keyword) +
                     " needs an odd whole number below 2^48 and a count of steps, not \"" + line + "\"");
  carried_stream = CarriedStream{true, x, k};
  return true;
}

void CellStream::seed(std::uint64_t s) {
  // splitmix64: nearby seeds give unrelated states
  std::uint64_t z = s + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  // The low bit is forced on because the generator needs an odd state, the same rule that
  // take_barostat_record() applies to a carried one.
  x = (z & stream_mask) | 1ULL;
}

double CellStream::uniform() {
  // The product may wrap past 2^64 without harm: 2^48 divides 2^64, and the mask keeps just the
  // low 48 bits. Odd times odd stays odd, so the state never becomes 0 and log(u1) in gaussian()
  // stays finite.
  x = (x * stream_multiplier) & stream_mask;
  // 48 bits fit in the mantissa of a double, so the conversion is exact and the largest result is
  // still below 1.
  return static_cast<double>(x) / two_to_48;
}

double CellStream::gaussian() {
  const double u1 = uniform();
  const double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

void cell_strain(const BarostatOptions& o, const double (&p)[3][3], double v, double kT, double dt,
                 const double (&r)[6], double (&de)[3][3]) {
  for (auto& row : de)
    for (double& e : row) e = 0.0;
  const double beta = o.compressibility * gpa_per_ev_per_a3;  // A^3/eV
  const bool noisy = o.scheme == BarostatScheme::stochastic;
  double p0[6];
  for (int k = 0; k < 6; ++k) p0[k] = o.stress[k] / gpa_per_ev_per_a3;
  if (o.coupling == CellCoupling::isotropic) {
    const double target = (p0[0] + p0[1] + p0[2]) / 3.0;
    const double pressure = (p[0][0] + p[1][1] + p[2][2]) / 3.0;
    // A pressure above the target makes this term positive, so the cell expands; one below it
    // makes the cell shrink.
    double d_ln_v = -(beta / o.coupling_time) * (target - pressure) * dt;
    if (noisy) d_ln_v += std::sqrt(2.0 * kT * beta * dt / (v * o.coupling_time)) * r[0];
    // The volume is the product of three lengths, so each takes a third: a d_ln_v of 0.003 strains
    // each axis by 0.001.
    for (int a = 0; a < 3; ++a) de[a][a] = d_ln_v / 3.0;
    return;
  }
  const double beta_axis = beta / 3.0;
  const double mobility = kT * beta_axis / (v * o.coupling_time);  // 1/fs
  const int strains = o.coupling == CellCoupling::full ? 6 : 3;
  // The first three components are the diagonal ones, so stopping at 3 leaves the off-diagonal
  // strains at the zero set above.
  for (int k = 0; k < strains; ++k) {
    const int a = component_row[k];
    const int b = component_column[k];
    double e = -(beta_axis / o.coupling_time) * (p0[k] - p[a][b]) * dt;
    if (noisy) {
      if (o.coupling == CellCoupling::full && k < 3) e += (2 - a) * mobility * dt;
      e += std::sqrt(2.0 * mobility * dt) * r[k];
    }
    de[a][b] = e;
  }
}

void strain_exponential(const double (&de)[3][3], double (&mu)[3][3]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) mu[a][b] = a == b ? std::exp(de[a][a]) : 0.0;
  // Isotropic and axes moves end here, since the exponential of a diagonal matrix is just exp of
  // each diagonal entry.
  if (diagonal(de)) return;
  // Upper triangular: the series, whose terms fall by |de| ~ 1e-4 each, to
  // beyond the last bit.
  double term[3][3];
  double sum[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) term[a][b] = sum[a][b] = (a == b ? 1.0 : 0.0);
  for (int n = 1; n <= 12; ++n) {
    // Term n is term n - 1 times de / n. It is built in a separate array because each entry still
    // reads the old terms, and c runs from a to b because both factors are zero below the
    // diagonal.
    double next[3][3] = {};
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b)
        for (int c = a; c <= b; ++c) next[a][b] += term[a][c] * de[c][b] / n;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        term[a][b] = next[a][b];
        sum[a][b] += next[a][b];
      }
  }
  // the diagonal from exp itself, the off-diagonal from the series
  mu[0][1] = sum[0][1];
  mu[0][2] = sum[0][2];
  mu[1][2] = sum[1][2];
}

// Starts from current_cell(), so a trial cell must be taken out of the state before the call. The
// two matrices must be inverses of each other, or positions and velocities no longer transform as
// a pair. The skin test is left to the caller, which runs it once the atoms have moved.
void deform(const double (&mu)[3][3], const double (&mu_inverse)[3][3]) {
  Cell h = current_cell();
  Cell deformed{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) deformed.h[a][b] += mu[a][c] * h.h[c][b];
  set_cell(deformed);

  const double m00 = mu[0][0], m01 = mu[0][1], m02 = mu[0][2], m11 = mu[1][1], m12 = mu[1][2], m22 = mu[2][2];
  // v <- mu^-T v: n = mu_inverse transposed, lower triangular
  const double n00 = mu_inverse[0][0], n10 = mu_inverse[0][1], n20 = mu_inverse[0][2];
  const double n11 = mu_inverse[1][1], n21 = mu_inverse[1][2], n22 = mu_inverse[2][2];
  const int np = sim.np;
#pragma omp parallel num_threads(team_threads(np)) if (np >= parallel_atoms)
  {
#pragma omp for schedule(static)
    for (int i = 1; i <= np; ++i) {
      // The old coordinates are copied first because the three rows write back in place. Atoms are
      // numbered from 1.
      const double x = sim.position[0][i], y = sim.position[1][i], z = sim.position[2][i];
      sim.position[0][i] = m00 * x + m01 * y + m02 * z;
      sim.position[1][i] = m11 * y + m12 * z;
      sim.position[2][i] = m22 * z;
    }
#pragma omp for schedule(static)
    for (int k = 1; k <= sim.moving_count; ++k) {
      const int i = sim.moving_atoms[k];
      for (AtomVector* d : {&sim.deriv1, &sim.deriv2, &sim.deriv3}) {
        double (&v)[3][npmax + 1] = *d;
        const double x = v[0][i], y = v[1][i], z = v[2][i];
        v[0][i] = n00 * x;
        v[1][i] = n10 * x + n11 * y;
        v[2][i] = n20 * x + n21 * y + n22 * z;
      }
    }
  }
}

void setbaro(const CellHooks& hooks) {
  BarostatState& s = barostat_state;
  // This clears the held strains too, so setdeform(), which fills them, has to run afterwards.
  s = BarostatState{};
  tally.virial_on = false;
  const BarostatOptions& o = run_options.barostat;
  if (o.coupling == CellCoupling::off) return;
  if (!(o.coupling_time > 0.0)) bad_option("the coupling time must be positive");
  if (!(o.compressibility > 0.0)) bad_option("the compressibility must be positive");
  if (o.interval < 1) bad_option("the barostat interval must be at least 1");
  if (sim.potential_kind == potential_kind::tight_binding) bad_option("the tight-binding model gives no virial");
  s.enabled = true;
  // In a minimisation or static run the barostat is enabled but not active: barostat() does
  // nothing, yet coord_write_barostat() still passes the stream and count on.
  s.active = sim.run_mode != run_mode::minimisation && sim.run_mode != run_mode::static_forces;
  s.hooks = hooks;
  s.stream.seed(o.seed);
  // The count of steps since the last move is taken modulo the interval.
  if (carried_stream.present) {
    s.stream.x = carried_stream.x;
    // A carried count of 25 under an interval of 10 resumes at 5, so the count starts below the
    // interval and fits an int.
    s.since_move = static_cast<int>(carried_stream.since_move % static_cast<std::uint64_t>(o.interval));
  }
  // The start-up evaluation has the report of step 0; it stays on for step 1.
  tally.virial_on = s.active;
}

void barostat() {
  BarostatState& s = barostat_state;
  if (!s.active) return;
  const BarostatOptions& o = run_options.barostat;
  // Copied before the count goes up and before any random number is drawn, so that a refused move
  // can put both back.
  const BarostatState before = s;
  ++s.since_move;
  if (s.since_move < o.interval) {
    tally.virial_on = virial_due(s, o.interval, sim.step_index + 1);
    return;
  }
  s.since_move = 0;

  pressure_tensor(tally.virial, s.pressure);
  s.pressure_step = sim.step_index;
  double r[6];
  if (o.scheme == BarostatScheme::stochastic) {
    draw_noise(o.coupling, s.stream, r);
  } else {
    for (double& x : r) x = 0.0;
  }
  const double kT = sim.target_temperature / sim.kelvin_per_ev;
  double de[3][3], minus_de[3][3], mu[3][3], mu_inverse[3][3];
  cell_strain(o, s.pressure, volume(current_cell()), kT, o.interval * sim.time_step, r, de);
  // Held strains go to zero before minus_de is formed, so that mu and mu_inverse leave the same
  // entries alone.
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b)
      if (s.held[a][b]) de[a][b] = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) minus_de[a][b] = -de[a][b];
  strain_exponential(de, mu);
  // exp(-de) is the inverse of exp(de), so no matrix has to be inverted.
  strain_exponential(minus_de, mu_inverse);

  const Cell old_cell = current_cell();
  Cell new_cell{};
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b)
      for (int c = a; c <= b; ++c) new_cell.h[a][b] += mu[a][c] * old_cell.h[c][b];
  if (s.hooks.check_cell != nullptr) {
    // check_cell() takes no argument and looks at the state, so the new cell goes in on trial
    // while the atoms stay where they are.
    const int rebuild = sim.list_rebuild_flag;
    set_cell(new_cell);
    try {
      s.hooks.check_cell();
    } catch (FatalError& error) {
      // Cell, flag, stream and count go back before keep_configuration() is called, since it
      // writes whatever the state then holds.
      set_cell(old_cell);
      sim.list_rebuild_flag = rebuild;
      s = before;
      error.lines.push_back(refused_cell_line(new_cell));
      if (s.hooks.keep_configuration != nullptr) s.hooks.keep_configuration();
      throw;
    }
    // The trial cell comes out again because deform() multiplies the current cell by mu; left in,
    // the strain would be applied twice. deform() raises the rebuild flag anew if the tilt state
    // changes.
    set_cell(old_cell);
    sim.list_rebuild_flag = rebuild;
  }
  deform(mu, mu_inverse);
  // An earlier rebuild request stands; otherwise the deformation may make one.
  if (sim.list_rebuild_flag != 1) skin_check();
  tally.virial_on = virial_due(s, o.interval, sim.step_index + 1);
}

void step_pressure(double (&p)[3][3]) {
  const BarostatState& s = barostat_state;
  // After a move the velocities have been rescaled, so a kinetic part computed now would not
  // belong to the virial of this step. The tensor saved before the move is returned instead.
  if (s.pressure_step == sim.step_index) {
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) p[a][b] = s.pressure[a][b];
    return;
  }
  pressure_tensor(tally.virial, p);
}

std::string stream_record(const BarostatState& s) {
  return std::string(stream_keyword) + " " + std::to_string(s.stream.x) + " " + std::to_string(s.since_move);
}

void coord_write_barostat() {
  if (!barostat_state.enabled) return;
  files.coord_out.write_line(stream_record(barostat_state));
}

}  // namespace covmd
