/*
 * Builds one simulation system from a specification and evaluates it on demand, working through
 * the process-wide sim and tally state. The constructor loads atoms and types, reads the spline
 * data, measures the interaction reach and lays out the first supercell. Each compute then checks
 * its arguments, lays the copies out again, decides whether the neighbour lists must be rebuilt,
 * runs the model and stores the energy per copy. The accessors read forces, atom energies and
 * virial straight from the shared arrays, so evaluated_ and virial_valid_ guard them. Fatal errors
 * of the models leave as EngineError.
 */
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
  // Blanks are cut at both ends of a line and kept inside it, so "  a  b " becomes "a  b". A line
  // of blanks only adds an empty line, or nothing while the text is still empty.
  std::string text;
  for (const std::string& line : error.lines) {
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    if (!text.empty()) text += '\n';
    if (first != std::string::npos) text += line.substr(first, last - first + 1);
  }
  return EngineError(text);
}

// The length test is written as a negated comparison so that NaN, which compares false with
// everything, is refused along with zero and negative lengths. Tilts may have either sign and any
// finite size.
void check_cell(const std::array<double, 3>& box, const std::array<double, 3>& tilt) {
  const char* axis = "xyz";
  for (int c = 0; c < 3; ++c)
    if (!(box[c] > 0.0) || !std::isfinite(box[c]))
      throw EngineError(std::string("box length ") + axis[c] + " = " + std::to_string(box[c]) +
                        " is not a positive number");
  const char* tilt_name[3] = {"xy", "xz", "yz"};
  for (int c = 0; c < 3; ++c)
    if (!std::isfinite(tilt[c]))
      throw EngineError(std::string("tilt ") + tilt_name[c] + " = " + std::to_string(tilt[c]) + " is not finite");
}

// The count is checked before the values, because load_positions indexes three values for each
// atom without a bounds check.
void check_positions(std::span<const double> positions, int atoms) {
  if (positions.size() != 3 * static_cast<std::size_t>(atoms))
    throw EngineError("expected " + std::to_string(3 * atoms) + " position values, got " +
                      std::to_string(positions.size()));
  for (double x : positions)
    if (!std::isfinite(x)) throw EngineError("a position is not finite");
}

// The supercell of n[0] x n[1] x n[2] copies of the cell of box and tilt.
void supercell(const std::array<double, 3>& box, const std::array<double, 3>& tilt, const std::array<int, 3>& n,
               double (&big_box)[3], double (&big_tilt)[3]) {
  big_box[0] = n[0] * box[0];
  big_box[1] = n[1] * box[1];
  big_box[2] = n[2] * box[2];
  // A tilt scales with the vector it belongs to: xy is part of b and takes n[1], while xz and yz
  // are parts of c and take n[2].
  big_tilt[0] = n[1] * tilt[0];
  big_tilt[1] = n[2] * tilt[1];
  big_tilt[2] = n[2] * tilt[2];
}

// Copies of the cell along a, b and c: the fewest for which every width
// between opposite faces of the supercell, as check_box computes it, is at
// least twice `reach`.
std::array<int, 3> copies_for(const std::array<double, 3>& box, const std::array<double, 3>& tilt, double reach) {
  const double b[3] = {box[0], box[1], box[2]};
  const double t[3] = {tilt[0], tilt[1], tilt[2]};
  double width[3];
  perpendicular_widths(b, t, width);
  std::array<int, 3> n{1, 1, 1};
  for (int m = 0; m < 3; ++m) {
    // With a reach of 2.3 and a width of 3.567 the quotient 4.6 / 3.567 is about 1.29, so two
    // copies are needed. The negated test below also refuses a NaN, and it bounds the value before
    // the cast to int.
    const double need = std::ceil(2.0 * reach / width[m]);
    if (!(need <= 1e6)) throw EngineError("the cell is too thin to be replicated to the interaction range");
    n[m] = need > 1.0 ? static_cast<int>(need) : 1;
  }
  // The widths of the supercell itself decide, rounding included.
  for (bool passes = false; !passes;) {
    double big_box[3], big_tilt[3], big_width[3];
    supercell(box, tilt, n, big_box, big_tilt);
    perpendicular_widths(big_box, big_tilt, big_width);
    passes = true;
    for (int m = 0; m < 3; ++m)
      if (big_width[m] / 2.0 < reach) {
        // Adding copies along one axis widens the supercell in that direction only, so just the
        // axis that fell short is raised. All three widths are then computed again from the new
        // supercell.
        ++n[m];
        passes = false;
      }
  }
  return n;
}

// Positions of the copies folded into the supercell (sim.box and sim.tilt),
// copy (p, q, r) holding atoms k * atoms + 1 .. (k + 1) * atoms with
// k = p + n_a (q + n_b r); copy (0, 0, 0) holds the given atoms unshifted.
void load_positions(std::span<const double> positions, int atoms, const std::array<double, 3>& box,
                    const std::array<double, 3>& tilt, const std::array<int, 3>& n) {
  const bool tilted = cell_tilted();
  const TiltedImage cell;
  for (int r = 0; r < n[2]; ++r)
    for (int q = 0; q < n[1]; ++q)
      for (int p = 0; p < n[0]; ++p) {
        // For n = {3, 3, 3} the copy (1, 2, 0) gets number 1 + 3 * 2 = 7 and holds atoms 7 * atoms
        // + 1 to 8 * atoms. The x index runs fastest.
        const int copy = p + n[0] * (q + n[1] * r);
        // This is p a + q b + r c written out by component; a lies along x and b in the xy plane,
        // so y has no p term and z has only r.
        const double shift[3] = {p * box[0] + q * tilt[0] + r * tilt[1], q * box[1] + r * tilt[2], r * box[2]};
        for (int a = 1; a <= atoms; ++a) {
          const int i = copy * atoms + a;
          double x[3];
          for (int c = 0; c < 3; ++c) x[c] = positions[3 * (a - 1) + c];
          if (copy != 0)
            for (int c = 0; c < 3; ++c) x[c] += shift[c];
          if (tilted) {
            // In a tilted cell the three coordinates are folded together, since a step along b or
            // c also moves x. In an upright one each axis is folded alone.
            cell.fold(x[0], x[1], x[2]);
            for (int c = 0; c < 3; ++c) sim.position[c][i] = x[c];
          } else {
            for (int c = 0; c < 3; ++c) sim.position[c][i] = fold(x[c], sim.box[c]);
          }
        }
      }
}

// Makes the current positions the reference for later displacement checks and requests a rebuild.
// Both belong together: the lists to be built must be measured against the positions they are
// built from.
void start_lists() {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.reference_position[c][i] = sim.position[c][i];
  sim.list_rebuild_flag = 1;
}

// The state a run has after reading input.d and coord.d, for the engine's system.
void load_system(const SystemSpec& spec) {
  // The count is checked before it is narrowed to int and before any per-atom array is filled. A
  // value beyond INT_MAX is clamped first, since the conversion would otherwise change it.
  const std::size_t n = spec.atomic_numbers.size();
  if (n > static_cast<std::size_t>(npmax)) check_atom_count(n > INT_MAX ? INT_MAX : static_cast<int>(n));
  if (n == 0) throw EngineError("the system has no atoms");
  if (!(spec.skin >= 0.0)) throw EngineError("skin = " + std::to_string(spec.skin) + " is not a length of 0 or more");
  check_cell(spec.box, spec.tilt);

  // The shared state is cleared before any field is set, so that nothing of a previous engine in
  // the process carries over.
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
  // Types are assigned only after the type lines have been added, because an atom may be of an
  // element that only those lines introduce.
  for (int i = 1; i <= sim.np; ++i) set_atom_type(i, spec.atomic_numbers[i - 1]);
  check_positions(spec.positions, sim.np);
}

// The model set-up of a run: the spline files are read here and closed again.
void set_up_models(const SystemSpec& spec) {
  reset_params();
  if (sim.potential_kind == potential_kind::bond_order) {
    std::string dir = spec.spline_dir.empty() ? "." : spec.spline_dir;
    if (dir.back() != '/') dir += '/';
    open_spline_files(dir);
  }
  // The spline files have to be open during this call and are closed right after it. If it throws,
  // the handlers in the constructor close them.
  setpp();
  close_spline_files();
  par_mod();
}

}  // namespace

Engine::Engine(const SystemSpec& spec) {
  // The flag is taken outside the try block, so a refused caller leaves without clearing the flag
  // of the engine that holds it.
  if (engine_exists.exchange(true))
    throw EngineError("a covmd engine already exists in this process; only one can exist at a time");
  console_output = false;
  // A constructor that throws never reaches the destructor, so both handlers undo by hand what was
  // taken: open files, the flag and the console setting. The second one passes on an EngineError
  // unchanged.
  try {
    load_system(spec);
    set_up_models(spec);
    atoms_ = sim.np;
    numbers_ = spec.atomic_numbers;
    reach_ = box_reach();
    // copies_for returns at least 1 along each axis, so a layout of zeros can never match. The
    // first replicate therefore sets the atom count and types even for a single copy.
    replicas_ = {0, 0, 0};  // no layout yet
    replicate(spec.positions, spec.box, spec.tilt);
    cell_ = {spec.box[0], spec.box[1], spec.box[2], spec.tilt[0], spec.tilt[1], spec.tilt[2]};
    start_lists();
    check_box();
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
  // The flag is released last, so that another thread can begin constructing an engine only after
  // the shared settings have been reset.
  tally = Tally{};
  console_output = true;
  engine_exists = false;
}

int Engine::size() const { return atoms_; }

bool Engine::replicate(std::span<const double> positions, const std::array<double, 3>& box,
                       const std::array<double, 3>& tilt) {
  // Chooses the layout, then writes the supercell, the types if the layout changed, and the
  // positions. An excess over npmax is thrown before any shared array is touched.
  const std::array<int, 3> n = copies_for(box, tilt, reach_);
  const long long copies = static_cast<long long>(n[0]) * n[1] * n[2];
  const long long total = copies * atoms_;
  if (total > npmax)
    throw EngineError("the cell is too thin for the interaction range of " + std::to_string(reach_) + " A: its " +
                      std::to_string(n[0]) + " x " + std::to_string(n[1]) + " x " + std::to_string(n[2]) +
                      " copies would hold " + std::to_string(total) + " atoms, more than the atom capacity npmax = " +
                      std::to_string(npmax) + " (CMake option COVMD_NPMAX)");
  // The supercell must be stored before load_positions runs, which folds the atoms into sim.box.
  supercell(box, tilt, n, sim.box, sim.tilt);
  const bool changed = n != replicas_;
  if (changed) {
    sim.np = static_cast<int>(total);
    // The populations restart from zero because every atom is typed anew below, including those
    // typed by an earlier layout.
    for (int& count : sim.type_population) count = 0;
    // The given atomic numbers repeat copy by copy: with two atoms, i = 5 gives 4 % 2 = 0, the
    // first atom again.
    for (int i = 1; i <= sim.np; ++i) set_atom_type(i, numbers_[(i - 1) % atoms_]);
    replicas_ = n;
  }
  load_positions(positions, atoms_, box, tilt, n);
  return changed;
}

// Lists are kept only if the last evaluation succeeded and neither cell nor layout changed;
// skin_check then decides from the positions. Otherwise start_lists forces a rebuild.
void Engine::compute(std::span<const double> positions, const std::array<double, 3>& box,
                     const std::array<double, 3>& tilt, bool with_virial) {
  // A call that fails, on its arguments too, leaves no results behind.
  const bool lists_started = evaluated_;
  evaluated_ = false;
  virial_valid_ = false;
  check_cell(box, tilt);
  check_positions(positions, atoms_);
  if (with_virial && sim.potential_kind == potential_kind::tight_binding)
    throw EngineError("stress is not implemented for the tight-binding model");
  const std::array<double, 6> cell{box[0], box[1], box[2], tilt[0], tilt[1], tilt[2]};
  const bool cell_changed = cell != cell_;
  // The cell is recorded even if replicate fails next. That does no harm to the comparison in the
  // next call, as evaluated_ stays false and forces a rebuild anyway.
  cell_ = cell;
  bool relaid = false;
  try {
    relaid = replicate(positions, box, tilt);
  } catch (const FatalError& error) {
    throw engine_error(error);
  }
  if (!lists_started || cell_changed || relaid)
    start_lists();
  else
    skin_check();

  tally.virial_on = with_virial;
  tally.pair_energies_on = true;
  for (auto& row : tally.virial)
    for (double& w : row) w = 0.0;
  // Entries of all copies are cleared, not just those of the given atoms, so no energy of the
  // previous evaluation remains when the model runs.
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
  // The model's energy covers the whole supercell; for a 2 x 2 x 2 layout it is divided by 8.
  energy_ = sim.potential_energy / (replicas_[0] * replicas_[1] * replicas_[2]);
  // The results become readable only here, after the finite check has passed; every earlier exit
  // leaves both flags false.
  evaluated_ = true;
  virial_valid_ = with_virial;
}

void Engine::require_results() const {
  if (!evaluated_) throw EngineError("no results: the system has not been evaluated since the last error");
}

double Engine::energy() const {
  require_results();
  return energy_;
}

void Engine::copy_forces(std::span<double> out) const {
  require_results();
  // The given atoms are copy 0 and so occupy the first atoms_ entries, which is why the copies'
  // forces need no averaging.
  if (out.size() != 3 * static_cast<std::size_t>(atoms_)) throw EngineError("forces need 3 values per atom");
  for (int i = 1; i <= atoms_; ++i)
    for (int c = 0; c < 3; ++c) out[3 * (i - 1) + c] = sim.atom_force[c][i];
}

void Engine::copy_energies(std::span<double> out) const {
  require_results();
  if (sim.potential_kind == potential_kind::tight_binding)
    throw EngineError("per-atom energies are not implemented for the tight-binding model");
  if (out.size() != static_cast<std::size_t>(atoms_)) throw EngineError("energies need 1 value per atom");
  for (int i = 1; i <= atoms_; ++i) out[i - 1] = sim.atom_energy[i];
}

std::array<double, 9> Engine::virial() const {
  // This flag is enough without require_results: compute clears it together with evaluated_ and
  // sets it only on success.
  if (!virial_valid_) throw EngineError("no virial: the last evaluation did not ask for it");
  const int copies = replicas_[0] * replicas_[1] * replicas_[2];
  std::array<double, 9> w{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) w[3 * a + b] = tally.virial[a][b] / copies;
  return w;
}

std::array<double, 6> Engine::stress() const {
  // In the row-major array w[5] and w[7] are the yz and zy entries, so the fourth component is
  // minus their mean over the volume; xz and xy follow in the same way.
  const std::array<double, 9> w = virial();
  // The given cell's volume, a_x b_y c_z; w is per copy of it.
  const double volume = cell_[0] * cell_[1] * cell_[2];
  // The symmetric part: W is symmetric up to rounding for energies that do not change under rotation.
  return {-w[0] / volume,
          -w[4] / volume,
          -w[8] / volume,
          -(w[5] + w[7]) / (2.0 * volume),
          -(w[2] + w[6]) / (2.0 * volume),
          -(w[1] + w[3]) / (2.0 * volume)};
}

}  // namespace covmd::api
