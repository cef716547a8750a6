#include "domain/atom_exchange.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "parallel/ranks.h"

namespace covmd {
namespace {

// One atom in transit: its number, its new owner, type, class, place in the
// bath list, then position, deriv1..deriv4, the position at the last rebuild
// and its random force, each value a double.
namespace field {
enum : int { number, owner, type, atom_class, bath, position = 5, vectors = position, random = 23, width = 26 };
}

// Copies of atoms one rank may send at a rebuild, as a multiple of npmax.
constexpr int copies_per_atom = 8;
constexpr long send_records = static_cast<long>(copies_per_atom) * npmax;

double record_out[send_records * field::width];
double record_in[static_cast<long>(npmax) * field::width];
int arrival_order[npmax];

// The ghost lists: to rank r go the positions of owned atoms
// send_atom[send_offset[r] .. + send_n[r]), from rank r come those of ghosts
// receive_atom[receive_offset[r] .. + receive_n[r]); offsets and counts in atoms.
int send_atom[send_records];
int receive_atom[npmax];
double position_out[send_records * 3];
double position_in[static_cast<long>(npmax) * 3];
std::vector<int> send_n, send_offset, receive_n, receive_offset;
std::vector<int> value_n, value_offset, arrival_n, arrival_offset;

RankGrid grid;

AtomVector* const record_vectors[6] = {&sim.position, &sim.deriv1, &sim.deriv2,
                                       &sim.deriv3,   &sim.deriv4, &sim.reference_position};

void pack(int i, int owner, double* r) {
  r[field::number] = sim.atom_number[i];
  r[field::owner] = owner;
  r[field::type] = sim.atom_type[i];
  r[field::atom_class] = sim.atom_class[i];
  r[field::bath] = sim.bath_index[i];
  for (int v = 0; v < 6; ++v)
    for (int c = 0; c < 3; ++c) r[field::vectors + 3 * v + c] = (*record_vectors[v])[c][i];
  for (int c = 0; c < 3; ++c) r[field::random + c] = sim.random_force[c][i];
}

void unpack(int i, const double* r) {
  sim.atom_number[i] = static_cast<int>(r[field::number]);
  sim.atom_owned[i] = static_cast<int>(r[field::owner]) == ranks::self();
  sim.atom_type[i] = static_cast<int>(r[field::type]);
  sim.atom_class[i] = static_cast<int>(r[field::atom_class]);
  sim.bath_index[i] = static_cast<int>(r[field::bath]);
  for (int v = 0; v < 6; ++v)
    for (int c = 0; c < 3; ++c) (*record_vectors[v])[c][i] = r[field::vectors + 3 * v + c];
  for (int c = 0; c < 3; ++c) sim.random_force[c][i] = r[field::random + c];
}

// The owner of local atom i and, into `ghosts`, the other ranks that need it; their count.
int destinations(int i, double reach, int& owner, int* ghosts) {
  double s[3];
  fractional_position(sim.position[0][i], sim.position[1][i], sim.position[2][i], s);
  int cell[3];
  grid_cell(grid, s, cell);
  owner = rank_of_cell(grid, cell);
  return ghost_ranks(grid, s, reach, owner, ghosts);
}

void offsets_of(const std::vector<int>& n, std::vector<int>& offset) {
  int sum = 0;
  for (std::size_t r = 0; r < n.size(); ++r) {
    offset[r] = sum;
    sum += n[r];
  }
}

// Stops every rank when some rank's count passes its capacity.
void check_capacity(long count, long capacity, const char* what) {
  double most = static_cast<double>(count);
  ranks::max(&most, 1);
  if (most <= static_cast<double>(capacity)) return;
  throw FatalError({std::string("*** ") + what + " of one rank: " + std::to_string(static_cast<long>(most)) +
                        ", more than its capacity of " + std::to_string(capacity),
                    "The capacities of a rank count its owned and ghost atoms (npmax: CMake option COVMD_NPMAX);",
                    "increase COVMD_NPMAX and recompile, or run on more ranks"},
                   true);
}

void size_tables() {
  const auto r = static_cast<std::size_t>(ranks::count());
  for (std::vector<int>* v :
       {&send_n, &send_offset, &receive_n, &receive_offset, &value_n, &value_offset, &arrival_n, &arrival_offset})
    v->assign(r, 0);
}

// The records of the owned atoms, to their owners and ghosts.
void send_records_out(double reach) {
  const int ranks = ranks::count();
  int ghosts[max_cells_per_axis * 3];
  std::vector<int>& n = arrival_n;  // records per destination, reused below as counts of doubles
  std::fill(n.begin(), n.end(), 0);
  static_cast<void>(ranks);
  long total = 0;
  for (int i = 1; i <= sim.np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    ++n[owner];
    for (int g = 0; g < count; ++g) ++n[ghosts[g]];
    total += 1 + count;
  }
  check_capacity(total, send_records, "atoms sent at a list rebuild (owned atoms and their ghost copies)");
  offsets_of(n, value_offset);
  std::vector<int>& next = send_offset;
  for (std::size_t r = 0; r < n.size(); ++r) next[r] = value_offset[r];
  for (int i = 1; i <= sim.np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    pack(i, owner, &record_out[static_cast<long>(next[owner]++) * field::width]);
    for (int g = 0; g < count; ++g) pack(i, owner, &record_out[static_cast<long>(next[ghosts[g]]++) * field::width]);
  }
  for (std::size_t r = 0; r < n.size(); ++r) {
    value_n[r] = n[r] * field::width;
    value_offset[r] *= field::width;
  }
}

}  // namespace

void start_distribution() { size_tables(); }

void distribute_atoms(double reach) {
  grid = choose_grid(ranks::count(), reach);
  send_records_out(reach);

  std::vector<int>& in_n = receive_n;  // doubles from each rank
  ranks::exchange_counts(value_n.data(), in_n.data());
  long arriving = 0;
  for (int n : in_n) arriving += n / field::width;
  check_capacity(arriving, npmax, "atoms held (owned and ghost)");
  offsets_of(in_n, receive_offset);
  ranks::exchange(record_out, value_n.data(), value_offset.data(), record_in, in_n.data(), receive_offset.data());

  // Each rank's records come in increasing atom number; together, sorted.
  const int np = static_cast<int>(arriving);
  for (int k = 0; k < np; ++k) arrival_order[k] = k;
  std::sort(arrival_order, arrival_order + np, [](int a, int b) {
    return record_in[static_cast<long>(a) * field::width + field::number] <
           record_in[static_cast<long>(b) * field::width + field::number];
  });
  sim.np = np;
  sim.moving_count = 0;
  sim.bath_count = 0;
  for (int i = 1; i <= np; ++i) {
    unpack(i, &record_in[static_cast<long>(arrival_order[i - 1]) * field::width]);
    if (!sim.atom_owned[i] || sim.atom_class[i] == atom_class::fixed) continue;
    sim.moving_atoms[++sim.moving_count] = i;
    if (sim.atom_class[i] == atom_class::bath) sim.bath_atoms[++sim.bath_count] = i;
  }

  // The ghost lists: sent by increasing atom number, received likewise from each owner.
  std::fill(receive_n.begin(), receive_n.end(), 0);
  for (int i = 1; i <= np; ++i)
    if (!sim.atom_owned[i]) ++receive_n[static_cast<int>(record_in[static_cast<long>(arrival_order[i - 1]) * field::width + field::owner])];
  offsets_of(receive_n, receive_offset);
  std::vector<int>& next = arrival_offset;
  next = receive_offset;
  for (int i = 1; i <= np; ++i)
    if (!sim.atom_owned[i])
      receive_atom[next[static_cast<int>(record_in[static_cast<long>(arrival_order[i - 1]) * field::width + field::owner])]++] = i;

  int ghosts[max_cells_per_axis * 3];
  std::fill(send_n.begin(), send_n.end(), 0);
  for (int i = 1; i <= np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    for (int g = 0; g < count; ++g) ++send_n[ghosts[g]];
  }
  offsets_of(send_n, send_offset);
  next = send_offset;
  for (int i = 1; i <= np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    for (int g = 0; g < count; ++g) send_atom[next[ghosts[g]]++] = i;
  }
  for (std::size_t r = 0; r < send_n.size(); ++r) {
    value_n[r] = 3 * send_n[r];
    value_offset[r] = 3 * send_offset[r];
    arrival_n[r] = 3 * receive_n[r];
    arrival_offset[r] = 3 * receive_offset[r];
  }
}

void update_ghost_positions() {
  const int sent = send_offset.empty() ? 0 : send_offset.back() + send_n.back();
  for (int k = 0; k < sent; ++k)
    for (int c = 0; c < 3; ++c) position_out[3 * k + c] = sim.position[c][send_atom[k]];
  ranks::exchange_pairwise(position_out, value_n.data(), value_offset.data(), position_in, arrival_n.data(),
                           arrival_offset.data());
  const int received = receive_offset.empty() ? 0 : receive_offset.back() + receive_n.back();
  for (int k = 0; k < received; ++k)
    for (int c = 0; c < 3; ++c) sim.position[c][receive_atom[k]] = position_in[3 * k + c];
}

const RankGrid& rank_grid() { return grid; }

}  // namespace covmd
