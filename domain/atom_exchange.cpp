#include "domain/atom_exchange.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "domain/rank_grid.h"
#include "parallel/fixed_sum.h"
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

// Counts per rank and where each rank's part starts.
struct PerRank {
  std::vector<int> n, offset;

  void size(int ranks) {
    n.assign(ranks, 0);
    offset.assign(ranks, 0);
  }
  void clear() { std::fill(n.begin(), n.end(), 0); }
  // The offsets of the counts; their total.
  int sum_up() {
    int sum = 0;
    for (std::size_t r = 0; r < n.size(); ++r) {
      offset[r] = sum;
      sum += n[r];
    }
    return sum;
  }
  // These counts and offsets times `width`, into `scaled`.
  void scale(int width, PerRank& scaled) const {
    for (std::size_t r = 0; r < n.size(); ++r) {
      scaled.n[r] = width * n[r];
      scaled.offset[r] = width * offset[r];
    }
  }
};

// At a rebuild: the records to each rank, and in doubles to and from each.
PerRank records_out, record_values_out, record_values_in;
// Between rebuilds: to rank r go the positions of the owned atoms
// ghost_sent[ghosts_out.offset[r] ..] (ghosts_out.n[r] of them), from rank r
// come those of the ghosts ghost_received[ghosts_in.offset[r] ..]; and the
// same counts in doubles.
PerRank ghosts_out, ghosts_in, positions_out, positions_in;
std::vector<int> cursor;  // the next place of each rank's part while filling
int ghost_sent[send_records];
int ghost_received[npmax];
double position_out[send_records * 3];
double position_in[static_cast<long>(npmax) * 3];
// The force sums of ghosts: the words of x, y, z of each, out along the ghost
// lists (sums_out, by owner) and in along the owned lists (sums_in).
constexpr int sum_words = 3 * 2;
PerRank sums_out, sums_in;
std::uint64_t sum_out[static_cast<long>(npmax) * sum_words];
std::uint64_t sum_in[send_records * sum_words];

RankGrid grid;
// Set by refresh_ghosts: every owned atom stays with its owner.
bool owners_kept = false;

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
  owner = owners_kept ? ranks::self() : rank_of_cell(grid, cell);
  return ghost_ranks(grid, s, reach, owner, ghosts);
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

// The records of the owned atoms, to their owners and ghosts.
void send_records_out(double reach) {
  int ghosts[max_cells_per_axis * 3];
  records_out.clear();
  long total = 0;
  for (int i = 1; i <= sim.np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    ++records_out.n[owner];
    for (int g = 0; g < count; ++g) ++records_out.n[ghosts[g]];
    total += 1 + count;
  }
  check_capacity(total, send_records, "atoms sent at a list rebuild (owned atoms and their ghost copies)");
  records_out.sum_up();
  cursor = records_out.offset;
  for (int i = 1; i <= sim.np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    pack(i, owner, &record_out[static_cast<long>(cursor[owner]++) * field::width]);
    for (int g = 0; g < count; ++g) pack(i, owner, &record_out[static_cast<long>(cursor[ghosts[g]]++) * field::width]);
  }
  records_out.scale(field::width, record_values_out);
}

// The owner of an arrived record.
int owner_of(int k) { return static_cast<int>(record_in[static_cast<long>(k) * field::width + field::owner]); }

// The lists of update_ghost_positions: the ghosts by owner, the owned atoms by
// the ranks that hold them as ghosts, each in increasing atom number.
void list_ghosts(double reach) {
  const int np = sim.np;
  ghosts_in.clear();
  for (int i = 1; i <= np; ++i)
    if (!sim.atom_owned[i]) ++ghosts_in.n[owner_of(arrival_order[i - 1])];
  ghosts_in.sum_up();
  cursor = ghosts_in.offset;
  for (int i = 1; i <= np; ++i)
    if (!sim.atom_owned[i]) ghost_received[cursor[owner_of(arrival_order[i - 1])]++] = i;

  int ghosts[max_cells_per_axis * 3];
  ghosts_out.clear();
  for (int i = 1; i <= np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    for (int g = 0; g < count; ++g) ++ghosts_out.n[ghosts[g]];
  }
  ghosts_out.sum_up();
  cursor = ghosts_out.offset;
  for (int i = 1; i <= np; ++i) {
    if (!sim.atom_owned[i]) continue;
    int owner = 0;
    const int count = destinations(i, reach, owner, ghosts);
    for (int g = 0; g < count; ++g) ghost_sent[cursor[ghosts[g]]++] = i;
  }
  ghosts_out.scale(3, positions_out);
  ghosts_in.scale(3, positions_in);
  ghosts_in.scale(sum_words, sums_out);
  ghosts_out.scale(sum_words, sums_in);
}

}  // namespace

void start_distribution() {
  const int ranks = ranks::count();
  for (PerRank* p : {&records_out, &record_values_out, &record_values_in, &ghosts_out, &ghosts_in,
                     &positions_out, &positions_in, &sums_out, &sums_in})
    p->size(ranks);
  cursor.assign(ranks, 0);
}

void refresh_ghosts(double reach) {
  owners_kept = true;
  distribute_atoms(reach);
  owners_kept = false;
}

void distribute_atoms(double reach) {
  if (!owners_kept) grid = choose_grid(ranks::count(), reach);
  send_records_out(reach);

  ranks::exchange_counts(record_values_out.n.data(), record_values_in.n.data());
  const long arriving = record_values_in.sum_up() / field::width;
  check_capacity(arriving, npmax, "atoms held (owned and ghost)");
  ranks::exchange(record_out, record_values_out.n.data(), record_values_out.offset.data(), record_in,
                  record_values_in.n.data(), record_values_in.offset.data());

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
  list_ghosts(reach);
}

void update_ghost_positions() {
  const int sent = ghosts_out.offset.back() + ghosts_out.n.back();
  for (int k = 0; k < sent; ++k)
    for (int c = 0; c < 3; ++c) position_out[3 * k + c] = sim.position[c][ghost_sent[k]];
  ranks::exchange_pairwise(position_out, positions_out.n.data(), positions_out.offset.data(), position_in,
                           positions_in.n.data(), positions_in.offset.data());
  const int received = ghosts_in.offset.back() + ghosts_in.n.back();
  for (int k = 0; k < received; ++k)
    for (int c = 0; c < 3; ++c) sim.position[c][ghost_received[k]] = position_in[3 * k + c];
}

}  // namespace covmd

namespace covmd {

void add_ghost_sums_to_owners(ForceSum (*sums)[3]) {
  static_assert(sizeof(ForceSum) == 2 * sizeof(std::uint64_t));
  const int ghosts = ghosts_in.offset.back() + ghosts_in.n.back();
  for (int k = 0; k < ghosts; ++k)
    for (int c = 0; c < 3; ++c)
      std::copy_n(sums[ghost_received[k]][c].words_data(), 2, &sum_out[static_cast<long>(k) * sum_words + 2 * c]);
  ranks::exchange_pairwise(sum_out, sums_out.n.data(), sums_out.offset.data(), sum_in, sums_in.n.data(),
                           sums_in.offset.data());
  const int copies = ghosts_out.offset.back() + ghosts_out.n.back();
  for (int k = 0; k < copies; ++k)
    for (int c = 0; c < 3; ++c) {
      ForceSum part;
      std::copy_n(&sum_in[static_cast<long>(k) * sum_words + 2 * c], 2, part.words_data());
      (void)sums[ghost_sent[k]][c].add(part);
    }
}

}  // namespace covmd
