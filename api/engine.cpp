#include "api/engine.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <string>

#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/finite_check.h"
#include "core/kinds.h"
#include "core/periodic.h"
#include "core/run_files.h"
#include "core/system_setup.h"
#include "core/tally.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/gear.h"

namespace covmd::api {
namespace {

// Taken by exchange: of callers constructing engines at once, one wins.
std::atomic<bool> engine_exists{false};

// The program's message lines, without the blank of the free format's first
// column, one per line.
EngineError engine_error(const FatalError& error) {
  std::string text;
  for (const std::string& line : error.lines) {
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    if (!text.empty()) text += '\n';
    if (first != std::string::npos) text += line.substr(first, last - first + 1);
  }
  return EngineError(text);
}

void check_box_lengths(const std::array<double, 3>& box) {
  const char* axis = "xyz";
  for (int c = 0; c < 3; ++c)
    if (!(box[c] > 0.0) || !std::isfinite(box[c]))
      throw EngineError(std::string("box length ") + axis[c] + " = " + std::to_string(box[c]) +
                        " is not a positive number");
}

void check_positions(std::span<const double> positions) {
  if (positions.size() != 3 * static_cast<std::size_t>(sim.np))
    throw EngineError("expected " + std::to_string(3 * sim.np) + " position values, got " +
                      std::to_string(positions.size()));
  for (double x : positions)
    if (!std::isfinite(x)) throw EngineError("a position is not finite");
}

// Positions folded into the box, as the integrator keeps them.
void load_positions(std::span<const double> positions) {
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) sim.position[c][i] = fold(positions[3 * (i - 1) + c], sim.box[c]);
}

void start_lists() {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.reference_position[c][i] = sim.position[c][i];
  sim.list_rebuild_flag = 1;
}

// The state a run has after reading input.d and coord.d, for the engine's system.
void load_system(const SystemSpec& spec) {
  const std::size_t n = spec.atomic_numbers.size();
  if (n > static_cast<std::size_t>(npmax)) check_atom_count(n > INT_MAX ? INT_MAX : static_cast<int>(n));
  if (n == 0) throw EngineError("the system has no atoms");
  if (!(spec.skin >= 0.0)) throw EngineError("skin = " + std::to_string(spec.skin) + " is not a length of 0 or more");
  check_box_lengths(spec.box);

  clear_state();
  setin();
  sim.np = static_cast<int>(n);
  sim.potential_kind = spec.model == Model::bond_order ? potential_kind::bond_order : potential_kind::tight_binding;
  sim.skin = spec.skin;
  sim.total_steps = -1;  // no step is the last: the tight-binding spectrum files are never written
  start_type_lines();
  for (const TypeLine& t : spec.lj) {
    if (t.atomic_number < 1 || t.atomic_number > max_atomic_number)
      throw EngineError("atomic number " + std::to_string(t.atomic_number) + " is outside 1.." +
                        std::to_string(max_atomic_number));
    // input.d cannot hold a value that is not finite either.
    if (!std::isfinite(t.mass) || !std::isfinite(t.epsilon) || !std::isfinite(t.sigma))
      throw EngineError("the type line of atomic number " + std::to_string(t.atomic_number) +
                        " has a mass, epsilon or sigma that is not finite");
    add_type_line(t.atomic_number, t.mass, t.epsilon, t.sigma);
  }
  for (int i = 1; i <= sim.np; ++i) set_atom_type(i, spec.atomic_numbers[i - 1]);
  for (int c = 0; c < 3; ++c) sim.box[c] = spec.box[c];
  check_positions(spec.positions);
  load_positions(spec.positions);
  start_lists();
}

// The model set-up of a run: the spline files are read here and closed again.
void set_up_models(const SystemSpec& spec) {
  reset_params();
  if (sim.potential_kind == potential_kind::bond_order) {
    std::string dir = spec.spline_dir.empty() ? "." : spec.spline_dir;
    if (dir.back() != '/') dir += '/';
    open_spline_files(dir);
  }
  setpp();
  close_spline_files();
  par_mod();
  check_box();
}

}  // namespace

Engine::Engine(const SystemSpec& spec) {
  if (engine_exists.exchange(true))
    throw EngineError("a covmd engine already exists in this process; only one can exist at a time");
  console_output = false;
  try {
    load_system(spec);
    set_up_models(spec);
  } catch (const FatalError& error) {
    close_spline_files();
    engine_exists = false;
    console_output = true;
    throw engine_error(error);
  } catch (...) {
    close_spline_files();
    engine_exists = false;
    console_output = true;
    throw;
  }
}

Engine::~Engine() {
  tally = Tally{};
  console_output = true;
  engine_exists = false;
}

int Engine::size() const { return sim.np; }

void Engine::compute(std::span<const double> positions, const std::array<double, 3>& box, bool with_virial) {
  // A call that fails, on its arguments too, leaves no results behind.
  const bool lists_started = evaluated_;
  evaluated_ = false;
  virial_valid_ = false;
  check_box_lengths(box);
  check_positions(positions);
  if (with_virial && sim.potential_kind == potential_kind::tight_binding)
    throw EngineError("stress is not implemented for the tight-binding model");
  const bool box_changed = box[0] != sim.box[0] || box[1] != sim.box[1] || box[2] != sim.box[2];
  for (int c = 0; c < 3; ++c) sim.box[c] = box[c];
  load_positions(positions);
  if (!lists_started || box_changed)
    start_lists();
  else
    skin_check();

  tally.virial_on = with_virial;
  tally.pair_energies_on = true;
  for (auto& row : tally.virial)
    for (double& w : row) w = 0.0;
  for (int i = 1; i <= sim.np; ++i) sim.atom_energy[i] = 0.0;
  try {
    check_box();
    model();
    check_finite_energy("this evaluation", -1);
  } catch (const FatalError& error) {
    tally.virial_on = false;
    throw engine_error(error);
  }
  tally.virial_on = false;
  evaluated_ = true;
  virial_valid_ = with_virial;
}

void Engine::require_results() const {
  if (!evaluated_) throw EngineError("no results: the system has not been evaluated since the last error");
}

double Engine::energy() const {
  require_results();
  return sim.potential_energy;
}

void Engine::copy_forces(std::span<double> out) const {
  require_results();
  if (out.size() != 3 * static_cast<std::size_t>(sim.np)) throw EngineError("forces need 3 values per atom");
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) out[3 * (i - 1) + c] = sim.atom_force[c][i];
}

void Engine::copy_energies(std::span<double> out) const {
  require_results();
  if (sim.potential_kind == potential_kind::tight_binding)
    throw EngineError("per-atom energies are not implemented for the tight-binding model");
  if (out.size() != static_cast<std::size_t>(sim.np)) throw EngineError("energies need 1 value per atom");
  for (int i = 1; i <= sim.np; ++i) out[i - 1] = sim.atom_energy[i];
}

std::array<double, 9> Engine::virial() const {
  if (!virial_valid_) throw EngineError("no virial: the last evaluation did not ask for it");
  std::array<double, 9> w{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) w[3 * a + b] = tally.virial[a][b];
  return w;
}

std::array<double, 6> Engine::stress() const {
  const std::array<double, 9> w = virial();
  const double volume = sim.box[0] * sim.box[1] * sim.box[2];
  // The symmetric part: W is symmetric up to rounding for energies that do not change under rotation.
  return {-w[0] / volume,
          -w[4] / volume,
          -w[8] / volume,
          -(w[5] + w[7]) / (2.0 * volume),
          -(w[2] + w[6]) / (2.0 * volume),
          -(w[1] + w[3]) / (2.0 * volume)};
}

}  // namespace covmd::api
