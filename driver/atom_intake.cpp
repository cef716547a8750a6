#include "driver/atom_intake.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "core/rng_hooks.h"
#include "core/system_setup.h"
#include "domain/atom_order.h"
#include "domain/rank_grid.h"
#include "parallel/ranks.h"

namespace covmd {

bool take_exact(double& value, int low, int high) {
  const double exact = join_bits(low, high);
  const bool agrees = std::fabs(exact - value) <= 1e-10 * std::fmax(std::fabs(exact), std::fabs(value));
  if (agrees) value = exact;
  return agrees;
}

namespace {

AtomVector* const derivatives[4] = {&sim.deriv1, &sim.deriv2, &sim.deriv3, &sim.deriv4};
AtomVector* const exact_vectors[5] = {&sim.position, &sim.deriv1, &sim.deriv2, &sim.deriv3, &sim.deriv4};

// Values of the exact record that differ from their E20.11 values, on this rank.
int disagreeing = 0;

// Atom l of this rank from its block A values; the lists of moving and bath atoms grow in the order of the calls.
void store_atom(int l, int z, const double (&r)[3], int atom_class) {
  for (int c = 0; c < 3; ++c) sim.position[c][l] = r[c];
  sim.atom_class[l] = atom_class;
  set_atom_type(l, z);
  if (atom_class == atom_class::fixed) return;
  sim.moving_atoms[++sim.moving_count] = l;
  if (atom_class == atom_class::bath) sim.bath_atoms[++sim.bath_count] = l;
}

void store_exact(int l, const int (&bits)[30]) {
  for (int v = 0; v < 5; ++v)
    for (int c = 0; c < 3; ++c)
      disagreeing += !take_exact((*exact_vectors[v])[c][l], bits[6 * v + 2 * c], bits[6 * v + 2 * c + 1]);
}

// The pieces on several ranks: a kind, a count of records, the records.
namespace piece {
enum : int { atoms, atoms_done, vector0, exact = vector0 + 4, done, failed };
constexpr int atom_width = 7;  // i, z, r, class, bath place
constexpr int vector_width = 4;  // i, d
constexpr int exact_width = 31;  // i, bits
constexpr int head = 2;
}  // namespace piece

double buffer[piece_doubles];
int kind = piece::atoms;
int used = 0;  // records in the buffer
int width = piece::atom_width;

// Block A as it arrives on this rank: the records of the atoms it keeps.
double arrived[static_cast<long>(npmax) * piece::atom_width];
int arrived_order[npmax];
long arrived_count = 0;  // may pass npmax: the excess is counted, not kept
int held = 0;            // atoms kept after block A, in sim slots 1..held
int bath_places = 0;     // on rank 0: bath atoms read so far
int moving_read = 0;
RankGrid first_grid;

bool keeps(const double* r) {
  double s[3];
  fractional_position(r[0], r[1], r[2], s);
  int cell[3];
  grid_cell(first_grid, s, cell);
  return rank_of_cell(first_grid, cell) == ranks::self();
}

// Local slot of atom number i, 0 when this rank does not hold it.
int slot_of(int i) {
  const int* first = sim.atom_number + 1;
  const int* last = sim.atom_number + 1 + held;
  const int* at = std::lower_bound(first, last, i);
  return at != last && *at == i ? static_cast<int>(at - sim.atom_number) : 0;
}

void keep_atoms_in_order() {
  const int np = static_cast<int>(std::min<long>(arrived_count, npmax));
  for (int k = 0; k < np; ++k) arrived_order[k] = k;
  std::sort(arrived_order, arrived_order + np,
            [](int a, int b) { return arrived[a * piece::atom_width] < arrived[b * piece::atom_width]; });
  held = np;
  sim.moving_count = 0;
  sim.bath_count = 0;
  for (int l = 1; l <= np; ++l) {
    const double* a = &arrived[arrived_order[l - 1] * piece::atom_width];
    const double r[3] = {a[2], a[3], a[4]};
    sim.atom_number[l] = static_cast<int>(a[0]);
    sim.atom_owned[l] = true;
    sim.bath_index[l] = static_cast<int>(a[6]);
    store_atom(l, static_cast<int>(a[1]), r, static_cast<int>(a[5]));
  }
}

// A piece arrived (or made, on rank 0): what this rank keeps of it.
void take_piece(const double* p) {
  const int k = static_cast<int>(p[0]);
  const int count = static_cast<int>(p[1]);
  const double* records = p + piece::head;
  if (k == piece::atoms) {
    for (int n = 0; n < count; ++n) {
      const double* a = records + n * piece::atom_width;
      if (!keeps(a + 2)) continue;
      if (arrived_count < npmax) std::copy(a, a + piece::atom_width, &arrived[arrived_count * piece::atom_width]);
      ++arrived_count;
    }
  } else if (k == piece::atoms_done) {
    keep_atoms_in_order();
  } else if (k >= piece::vector0 && k < piece::exact) {
    for (int n = 0; n < count; ++n) {
      const double* d = records + n * piece::vector_width;
      const int l = slot_of(static_cast<int>(d[0]));
      if (l != 0)
        for (int c = 0; c < 3; ++c) (*derivatives[k - piece::vector0])[c][l] = d[1 + c];
    }
  } else if (k == piece::exact) {
    for (int n = 0; n < count; ++n) {
      const double* e = records + n * piece::exact_width;
      const int l = slot_of(static_cast<int>(e[0]));
      if (l == 0) continue;
      int bits[30];
      for (int b = 0; b < 30; ++b) bits[b] = static_cast<int>(e[1 + b]);
      store_exact(l, bits);
    }
  }
}

// Sends the buffer (on rank 0), or receives the next piece (elsewhere), and takes it.
void pass_piece() {
  buffer[0] = kind;
  buffer[1] = used;
  const int doubles = piece::head + used * width;
  int size = doubles;
  ranks::broadcast(&size, sizeof size);
  ranks::broadcast(buffer, sizeof(double) * size);
  take_piece(buffer);
  used = 0;
}

// Room for one record of `k` in the buffer, sending what it holds of another kind or when full.
double* next_record(int k, int record_width) {
  if (used > 0 && (kind != k || piece::head + (used + 1) * record_width > piece_doubles)) pass_piece();
  kind = k;
  width = record_width;
  return &buffer[piece::head + used++ * record_width];
}

void send_marker(int k) {
  if (used > 0) pass_piece();
  kind = k;
  width = 0;
  pass_piece();
}

void start_pieces() {
  first_grid = choose_grid(ranks::count(), 0.0);
  arrived_count = 0;
  held = 0;
  bath_places = 0;
  moving_read = 0;
  used = 0;
}

}  // namespace

void intake_start() {
  disagreeing = 0;
  if (several_ranks()) start_pieces();
}

void intake_atom(int i, int z, const double (&r)[3], int atom_class) {
  if (!several_ranks()) {
    store_atom(i, z, r, atom_class);
    return;
  }
  if (atom_class != atom_class::fixed) ++moving_read;
  double* a = next_record(piece::atoms, piece::atom_width);
  a[0] = i;
  a[1] = z;
  for (int c = 0; c < 3; ++c) a[2 + c] = r[c];
  a[5] = atom_class;
  a[6] = atom_class == atom_class::bath ? ++bath_places : 0;
}

void intake_atoms_done() {
  if (!several_ranks()) return;
  sim.system_np = sim.np;
  sim.system_moving_count = moving_read;
  sim.system_bath_count = bath_places;
  send_marker(piece::atoms_done);
}

void intake_vector(int v, int i, const double (&d)[3]) {
  if (!several_ranks()) {
    for (int c = 0; c < 3; ++c) (*derivatives[v])[c][i] = d[c];
    return;
  }
  double* record = next_record(piece::vector0 + v, piece::vector_width);
  record[0] = i;
  for (int c = 0; c < 3; ++c) record[1 + c] = d[c];
}

void intake_exact(int i, const int (&bits)[30]) {
  if (!several_ranks()) {
    store_exact(i, bits);
    return;
  }
  double* record = next_record(piece::exact, piece::exact_width);
  record[0] = i;
  for (int b = 0; b < 30; ++b) record[1 + b] = bits[b];
}

void receive_atoms() {
  start_pieces();
  for (;;) {
    int size = 0;
    ranks::broadcast(&size, sizeof size);
    ranks::broadcast(buffer, sizeof(double) * size);
    const int k = static_cast<int>(buffer[0]);
    if (k == piece::failed) throw FatalError(std::vector<std::string>{}, true);
    if (k == piece::done) return;
    take_piece(buffer);
  }
}

void intake_failed() {
  if (!several_ranks()) return;
  used = 0;
  send_marker(piece::failed);
}

int intake_done() {
  if (!several_ranks()) return disagreeing;
  if (ranks::self() == 0) send_marker(piece::done);
  sim.np = held;
  // What rank 0 counted and read after the atoms, the types of every rank's
  // atoms, the values that disagree.
  struct {
    int counts[3];
    double time, time_step, box[3], tilt[3], rng[2];
  } header{{sim.system_np, sim.system_moving_count, sim.system_bath_count},
           sim.time,
           sim.time_step,
           {sim.box[0], sim.box[1], sim.box[2]},
           {sim.tilt[0], sim.tilt[1], sim.tilt[2]},
           {sim.saved_rng_state[0], sim.saved_rng_state[1]}};
  ranks::broadcast(&header, sizeof header);
  sim.system_np = header.counts[0];
  sim.system_moving_count = header.counts[1];
  sim.system_bath_count = header.counts[2];
  sim.time = header.time;
  sim.time_step = header.time_step;
  for (int c = 0; c < 3; ++c) {
    sim.box[c] = header.box[c];
    sim.tilt[c] = header.tilt[c];
  }
  for (int k = 0; k < 2; ++k) sim.saved_rng_state[k] = header.rng[k];
  std::int64_t totals[NTYPES + 2];
  for (int t = 0; t <= NTYPES; ++t) totals[t] = sim.type_population[t];
  totals[NTYPES + 1] = disagreeing;
  ranks::sum(totals, NTYPES + 2);
  for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = static_cast<int>(totals[t]);
  double held = static_cast<double>(arrived_count);
  ranks::max(&held, 1);
  if (held > npmax)
    throw FatalError({"*** atoms read into one rank: " + std::to_string(static_cast<long>(held)) +
                          ", more than its capacity of " + std::to_string(npmax),
                      "The capacities of a rank count its owned and ghost atoms (npmax: CMake option COVMD_NPMAX);",
                      "increase COVMD_NPMAX and recompile, or run on more ranks"},
                     true);
  return static_cast<int>(totals[NTYPES + 1]);
}

}  // namespace covmd
