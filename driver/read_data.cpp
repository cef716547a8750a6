// Input reader.
//
// input.d: record 1 total_steps, report_interval, run_mode, snapshot_interval;
// record 2 PSEED, skin, target_temperature; record 3 potential_kind; then type
// lines (atomic number, mass, epsilon, sigma) up to the end of the file.
// coord.d: title (first 40 columns), np, time and time_step, box, then blocks
// A to E of np records each, keyed by atom number in any order, then the
// optional generator-state record read by coord_read_hook, then the optional
// exact record of a configuration written during a run.
// The box record of a tilted cell starts with the value 0, which no box
// length can take, and goes on with the three lengths and the tilts xy, xz,
// yz (docs/cell.md): `0 a_x b_y c_z xy xz yz`, over as many lines as it needs.
// A reader that knows only the three lengths refuses it (box length x = 0)
// instead of taking another cell.
//
// Checks beyond the capacities: every value that later code divides by or
// indexes with is validated here, where it enters, with a message naming the
// file, the record and the value.
#include "driver/read_data.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "core/periodic.h"
#include "core/rng_hooks.h"
#include "core/run_files.h"
#include "core/system_setup.h"
#include "driver/atom_intake.h"
#include "driver/writers.h"
#include "integrate/barostat.h"
#include "integrate/deformation.h"

namespace covmd {
namespace {

// A value of a record already read that the run cannot use.
[[noreturn]] void bad_record(const RecordReader& reader, int record, const std::string& message) {
  throw FatalError(reader.name() + ", record " + std::to_string(record) + ": " + message);
}

// A real as the free format writes it, without the blank of its sign column.
std::string real_text(double value) {
  const std::string text = free_real(value);
  return text[0] == ' ' ? text.substr(1) : text;
}

void read_type_lines(RecordReader& in) {
  start_type_lines();
  for (;;) {
    int t = 0;
    double mass = 0.0;
    double epsilon = 0.0;
    double sigma = 0.0;
    // A type line cut short by the end of the file is ignored.
    if (!in.record(t, mass, epsilon, sigma)) return;
    if (t <= 0) continue;
    if (t > max_atomic_number)
      in.fail("atomic number " + std::to_string(t) + " is outside 1.." + std::to_string(max_atomic_number));
    add_type_line(t, mass, epsilon, sigma);
  }
}

// A block that has fewer atom lines than np: its line n is the first line of
// whatever follows (the next block, or a record of another form).
[[noreturn]] void short_block(const RecordReader& in, const char* block, int n) {
  in.fail(std::string(block) + " has " + std::to_string(n - 1) + (n == 2 ? " atom line" : " atom lines") +
          ", but the atom count is " + std::to_string(sim.np));
}

// Marks atom i as seen in the current block; a second sighting is an error.
// With exactly np records per block, a repeat is the only way an atom can be
// missing, so this one check covers both. The first atom number of the block
// coming round again means that the next block has begun.
void take_atom_number(RecordReader& in, int i, const char* block, int n, int first, std::vector<bool>& seen) {
  if (n > 1 && i == first) short_block(in, block, n);
  if (i < 1 || i > sim.np)
    in.fail("atom number " + std::to_string(i) + " in " + block + " is outside 1.." + std::to_string(sim.np));
  if (seen[i]) in.fail("atom number " + std::to_string(i) + " appears twice in " + block);
  seen[i] = true;
}

// The end of the file inside a block, with how far the block got.
[[noreturn]] void block_ends_early(const RecordReader& in, const char* block, int n) {
  throw FatalError(in.name() + ": the file ends inside " + block + " (record " + std::to_string(in.record_number()) +
                   "), after " + std::to_string(n - 1) + " of its " + std::to_string(sim.np) + " atom lines");
}

// Set by take_atom_number, cleared before each block: one bit per atom of
// the system, sized once when the atom count is read.
std::vector<bool> seen_in_block;

void begin_block() { seen_in_block.assign(static_cast<std::size_t>(sim.np) + 1, false); }

void read_block_a(RecordReader& in) {
  sim.moving_count = 0;
  sim.bath_count = 0;
  begin_block();
  intake_start();
  int first = 0;
  for (int n = 1; n <= sim.np; ++n) {
    int i = 0;
    int z = 0;
    double r[3] = {0.0, 0.0, 0.0};
    int atom_class = 0;
    in.begin_record();
    if (!in.read(i)) block_ends_early(in, "block A", n);
    // A line of block B in block A has a real where the atomic number stands.
    try {
      if (!in.read(z)) block_ends_early(in, "block A", n);
    } catch (const FatalError&) {
      if (n > 1) short_block(in, "block A", n);
      throw;
    }
    if (!(in.read(r[0]) && in.read(r[1]) && in.read(r[2]) && in.read(atom_class)))
      block_ends_early(in, "block A", n);
    if (n == 1) first = i;
    take_atom_number(in, i, "block A", n, first, seen_in_block);
    if (z < 1 || z > max_atomic_number)
      in.fail("atomic number " + std::to_string(z) + " of atom " + std::to_string(i) + " is outside 1.." +
              std::to_string(max_atomic_number));
    type_of(i, z);
    if (cell_tilted()) {
      // Folded in fractional coordinates; the writer's own output is already folded.
      TiltedImage().fold(r[0], r[1], r[2]);
    } else {
      // Folded once, and only from above: the writer's own output never needs more.
      for (int c = 0; c < 3; ++c)
        if (r[c] > sim.box[c] / 2.0) r[c] -= sim.box[c];
    }
    intake_atom(i, z, r, atom_class);
  }
  intake_atoms_done();
}

// Block B to E (v = 0 .. 3): atom number and three values, multiplied by `scale`.
void read_vector_block(RecordReader& in, const char* block, int v, double scale) {
  begin_block();
  int first = 0;
  for (int n = 1; n <= sim.np; ++n) {
    int i = 0;
    double d[3] = {0.0, 0.0, 0.0};
    if (!in.record(i, d[0], d[1], d[2])) block_ends_early(in, block, n);
    if (n == 1) first = i;
    take_atom_number(in, i, block, n, first, seen_in_block);
    for (double& x : d) x *= scale;
    intake_vector(v, i, d);
  }
}

// Record 4: the three box lengths, or the marker 0, the lengths and the tilts.
void read_box_record(RecordReader& in) {
  in.begin_record();
  for (double& t : sim.tilt) t = 0.0;
  bool read = in.read(sim.box[0]);
  if (read && sim.box[0] == 0.0) {
    read = in.read(sim.box[0]) && in.read(sim.box[1]) && in.read(sim.box[2]) && in.read(sim.tilt[0]) &&
           in.read(sim.tilt[1]) && in.read(sim.tilt[2]);
    if (!read) in.ends_early("the box record of a tilted cell");
    return;
  }
  if (!(read && in.read(sim.box[1]) && in.read(sim.box[2]))) in.ends_early("the box record");
}

}  // namespace

void read_input() {
  RecordReader& in = files.input;
  in.require("the run-control record", sim.total_steps, sim.report_interval, sim.run_mode, sim.snapshot_interval);
  if (sim.report_interval < 1)
    in.fail("report interval " + std::to_string(sim.report_interval) + " is below 1");
  if (sim.snapshot_interval < 1)
    in.fail("snapshot interval " + std::to_string(sim.snapshot_interval) + " is below 1");
  in.require("the seed, skin and temperature record", sim.PSEED, sim.skin, sim.target_temperature);
  // The generator takes the seed's first 48 binary digits after the point:
  // every whole number would give the one sequence of seed 0, and a negative
  // seed numbers below 0.
  if (!(sim.PSEED >= 0.0 && sim.PSEED < 1.0)) in.fail("seed " + real_text(sim.PSEED) + " is outside [0, 1)");
  in.require("the energy-model record", sim.potential_kind);
  read_type_lines(in);
}

void read_coord_header() {
  RecordReader& in = files.coord;
  std::string title;
  if (!in.read_line(title, 40)) in.ends_early("the title");
  for (int k = 0; k < 40; ++k) sim.title[k] = k < static_cast<int>(title.size()) ? title[k] : ' ';
  sim.title[40] = '\0';
  in.require("the atom-count record", sim.np);
  in.require("the time record", sim.time, sim.time_step);
  read_box_record(in);

  // On several ranks the capacity holds for each rank's atoms (atom_intake.h).
  if (!several_ranks()) check_atom_count(sim.np);
  if (sim.np < 1) bad_record(in, 2, "atom count " + std::to_string(sim.np) + " is below 1");
  if (sim.time_step == 0.0) bad_record(in, 3, "time step is zero");
  const char* axis = "xyz";
  for (int c = 0; c < 3; ++c)
    if (!(sim.box[c] > 0.0))
      bad_record(in, 4, std::string("box length ") + axis[c] + " = " + real_text(sim.box[c]) + " is not positive");
  const char* tilt_name[3] = {"xy", "xz", "yz"};
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(sim.tilt[c]) <= std::numeric_limits<double>::max()))
      bad_record(in, 4, std::string("tilt ") + tilt_name[c] + " = " + real_text(sim.tilt[c]) + " is not finite");
}

namespace {

// Values of the time and box records that differ from their exact record.
int header_disagreeing = 0;

// The longest trailing line kept: the barostat's and the deformation's
// records and the exact record's marker are shorter; the rest of a longer line is not kept.
constexpr std::size_t trailing_line_chars = 256;

// The exact record of a configuration written during a run (driver/writers.h),
// the marker line already read.
void read_exact_record() {
  RecordReader& in = files.coord;
  // Time, time step and box lengths; then the tilts, for a tilted cell.
  const bool tilted = cell_tilted();
  int w[16];
  const int words = tilted ? 16 : 10;
  in.begin_record();
  bool complete = true;
  for (int n = 0; n < words; ++n) complete = complete && in.read(w[n]);
  if (!complete) in.ends_early("the exact record");
  int& disagreeing = header_disagreeing;
  disagreeing += !take_exact(sim.time, w[0], w[1]);
  disagreeing += !take_exact(sim.time_step, w[2], w[3]);
  for (int c = 0; c < 3; ++c) disagreeing += !take_exact(sim.box[c], w[4 + 2 * c], w[5 + 2 * c]);
  if (tilted)
    for (int c = 0; c < 3; ++c) disagreeing += !take_exact(sim.tilt[c], w[10 + 2 * c], w[11 + 2 * c]);
  for (int n = 1; n <= sim.np; ++n) {
    int i = 0;
    int bits[30];
    in.begin_record();
    bool complete = in.read(i);
    for (int& b : bits) complete = complete && in.read(b);
    if (!complete) in.ends_early("the exact record");
    if (i < 1 || i > sim.np)
      in.fail("atom number " + std::to_string(i) + " in the exact record is outside 1.." + std::to_string(sim.np));
    intake_exact(i, bits);
  }
}

// The optional records after the generator state, in the order they are
// written: the barostat's stream, the deformation's reference, then the exact
// record.
void read_trailing_records() {
  RecordReader& in = files.coord;
  carried_stream = CarriedStream{};
  carried_reference = CarriedReference{};
  std::string line;
  if (!in.read_line(line, trailing_line_chars)) return;
  if (take_barostat_record(line) && !in.read_line(line, trailing_line_chars)) return;
  if (take_deformation_record(line) && !in.read_line(line, trailing_line_chars)) return;
  if (line == exact_record_marker) read_exact_record();
}

}  // namespace

void read_coord_atoms() {
  RecordReader& in = files.coord;
  header_disagreeing = 0;
  read_block_a(in);
  read_vector_block(in, "block B", 0, sim.time_step);
  read_vector_block(in, "block C", 1, 1.0);
  read_vector_block(in, "block D", 2, 1.0);
  read_vector_block(in, "block E", 3, 1.0);
  coord_read_hook();
  read_trailing_records();
}

void finish_coord() {
  const int disagreeing = header_disagreeing + intake_done();
  if (disagreeing > 0)
    print_line(FreeLine()
                   .text("coord.d:")
                   .integer(disagreeing)
                   .text(" values differ from their exact record and are taken as written")
                   .view());
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.reference_position[c][i] = sim.position[c][i];
  sim.half_dt_squared = sim.time_step * sim.time_step / 2.0;
}

void read_coord() {
  read_coord_header();
  read_coord_atoms();
  finish_coord();
}

void read_data() {
  read_input();
  read_coord();
}

}  // namespace covmd
