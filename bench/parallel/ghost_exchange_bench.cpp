// covmd_ghost_exchange_bench: what returning the forces on ghost atoms to
// their owners costs between ranks, for the two ways of making the sums of
// forces independent of the decomposition. Built with -DCOVMD_MPI=ON; run as
//   mpirun -np N build/bench/parallel/covmd_ghost_exchange_bench [atoms per rank]
//     [receiving atoms per A^2 of face] [contributions per receiving atom]
//     [contributions per atom in all] [rounds]
//
// Each rank owns a cube of diamond (0.1763 atoms/A^3) in a periodic 3-D grid
// of ranks (MPI_Dims_create). The atoms that receive forces from a
// neighbour's units lie in a layer of every face, as many per A^2 as the
// third argument (as the fixed-point trial measured them for a cut); the
// full shell of such ghosts is returned in three stages, z, y, x, both ways
// along each axis, each stage passing on what the stages before brought in
// (ghosts of edges and corners reach their owners through two or three
// ranks). Along an axis with one rank nothing is sent.
//   fixed   each ghost atom's force as three two-word fixed-point sums
//           (48 bytes); a rank adds what it receives to its own sums, exactly,
//           whatever passes through it
//   keyed   every contribution to a ghost travels with its serial key (key,
//           atom, three doubles: 40 bytes); nothing can be added on the way,
//           so a rank passes the records on, and the owner merges, atom by
//           atom, the records it received with its own, both sorted by key,
//           and sums them in key order
// Blocks of exchanges of the two ways alternate over the rounds; a block's
// time is the slowest rank's. Lines: bytes a rank sends per step, then per
// way the median and the minimum time per exchange, per owned atom, and the
// rounds in which it beat the other way.
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "parallel/fixed_sum.h"

namespace {

using covmd::ForceSum;

constexpr double diamond_density = 8.0 / (3.567 * 3.567 * 3.567);  // atoms/A^3

struct Record {
  std::uint64_t key;
  std::int32_t atom;
  std::int32_t pad;
  double f[3];
};

struct AtomSum {
  ForceSum c[3];
};

// One stage of the return: the ghosts of a slab sent to the neighbour on
// each side of an axis, `atoms` of them per side.
struct Stage {
  int axis;
  int atoms;
  int lower, upper;  // neighbour ranks
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const int owned = argc > 1 ? std::atoi(argv[1]) : 27648;
  const double face_density = argc > 2 ? std::atof(argv[2]) : 0.5;  // receiving atoms per A^2
  const int per_ghost = argc > 3 ? std::atoi(argv[3]) : 10;         // contributions per receiving atom
  const int per_atom = argc > 4 ? std::atoi(argv[4]) : 52;          // contributions per atom in all
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 15;

  int dims[3] = {0, 0, 0};
  MPI_Dims_create(ranks, 3, dims);
  int periods[3] = {1, 1, 1};
  MPI_Comm grid;
  MPI_Cart_create(MPI_COMM_WORLD, 3, dims, periods, 0, &grid);

  // The cube and its layer of receiving ghosts, t thick.
  const double side = std::cbrt(owned / diamond_density);
  const double t = face_density / diamond_density;
  const double wide = side + 2.0 * t;
  // Reverse order of the forward exchange x, y, z: the z slabs span the whole
  // shell in x and y, the y slabs the shell in x, the x slabs the cube.
  const double slab[3] = {side * side * t, wide * side * t, wide * wide * t};
  std::vector<Stage> stages;
  for (int axis : {2, 1, 0}) {
    if (dims[axis] == 1) continue;
    Stage s{axis, static_cast<int>(std::lround(diamond_density * slab[axis])), 0, 0};
    MPI_Cart_shift(grid, axis, 1, &s.lower, &s.upper);
    stages.push_back(s);
  }
  int border = 0;  // owned atoms that receive from other ranks
  for (const Stage& s : stages) border += 2 * s.atoms;
  const int own_records = std::max(per_atom - per_ghost, 0);

  // The fixed-point sums of the owned atoms and ghosts, and the buffers.
  const int largest = stages.empty() ? 0 : std::max_element(stages.begin(), stages.end(), [](auto& a, auto& b) {
                                               return a.atoms < b.atoms;
                                             })->atoms;
  std::vector<AtomSum> sums(owned + 2 * 3 * largest);
  for (std::size_t a = 0; a < sums.size(); ++a)
    for (int c = 0; c < 3; ++c) (void)sums[a].c[c].add(1e-3 * static_cast<double>((a * 7 + c) % 1000) - 0.5);
  std::vector<AtomSum> send_fixed(largest), receive_fixed(largest);
  // Keyed: the records of every ghost of a stage, received ones appended.
  std::vector<Record> send_keyed(static_cast<std::size_t>(largest) * per_ghost);
  std::vector<Record> receive_keyed(send_keyed.size());
  for (std::size_t k = 0; k < send_keyed.size(); ++k)
    send_keyed[k] = {(k % per_ghost) * 2 + 1, static_cast<std::int32_t>(k / per_ghost), 0, {1e-3 * (k % 97), 0.5, -0.25}};
  // The owner's own records of its border atoms, by key (even keys: the
  // received ones interleave).
  std::vector<Record> own(static_cast<std::size_t>(own_records));
  for (int k = 0; k < own_records; ++k) own[k] = {static_cast<std::uint64_t>(2 * k), 0, 0, {0.125, -1e-3 * k, 0.75}};
  std::vector<double> border_force(3 * static_cast<std::size_t>(std::max(border, 1)));
  std::vector<Record> merged(own_records + per_ghost);

  auto exchange_fixed = [&] {
    int ghost_base = owned;
    for (const Stage& s : stages)
      for (int dir = 0; dir < 2; ++dir) {
        const int to = dir == 0 ? s.lower : s.upper;
        const int from = dir == 0 ? s.upper : s.lower;
        for (int a = 0; a < s.atoms; ++a) send_fixed[a] = sums[ghost_base + a];
        MPI_Sendrecv(send_fixed.data(), s.atoms * 6, MPI_UINT64_T, to, 0, receive_fixed.data(), s.atoms * 6,
                     MPI_UINT64_T, from, 0, grid, MPI_STATUS_IGNORE);
        // Added to the atoms they belong to here: owned atoms or, for the
        // ghosts of edges and corners, ghosts the next stage sends on.
        bool ok = true;
        for (int a = 0; a < s.atoms; ++a)
          for (int c = 0; c < 3; ++c) ok &= sums[a].c[c].add(receive_fixed[a].c[c]);
        if (!ok) std::abort();
        ghost_base += s.atoms;
      }
  };

  auto exchange_keyed = [&] {
    int received_atoms = 0;
    for (const Stage& s : stages)
      for (int dir = 0; dir < 2; ++dir) {
        const int to = dir == 0 ? s.lower : s.upper;
        const int from = dir == 0 ? s.upper : s.lower;
        const int count = s.atoms * per_ghost * static_cast<int>(sizeof(Record));
        MPI_Sendrecv(send_keyed.data(), count, MPI_BYTE, to, 0, receive_keyed.data(), count, MPI_BYTE, from, 0, grid,
                     MPI_STATUS_IGNORE);
        // The owner's merge: per atom, its own records and the received ones
        // by key, then the sum in that order.
        for (int a = 0; a < s.atoms; ++a) {
          const Record* in = &receive_keyed[static_cast<std::size_t>(a) * per_ghost];
          std::merge(own.begin(), own.end(), in, in + per_ghost, merged.begin(),
                     [](const Record& x, const Record& y) { return x.key < y.key; });
          double* f = &border_force[3 * static_cast<std::size_t>((received_atoms + a) % std::max(border, 1))];
          for (const Record& r : merged)
            for (int c = 0; c < 3; ++c) f[c] += r.f[c];
        }
        received_atoms += s.atoms;
      }
  };

  // Bytes one rank sends per step.
  long fixed_bytes = 0, keyed_bytes = 0;
  for (const Stage& s : stages) {
    fixed_bytes += 2L * s.atoms * 48;
    keyed_bytes += 2L * s.atoms * per_ghost * static_cast<long>(sizeof(Record));
  }

  constexpr int per_block = 20;
  std::vector<double> times[2];
  for (int r = 0; r < rounds + 1; ++r)
    for (int way = 0; way < 2; ++way) {
      MPI_Barrier(grid);
      const double start = MPI_Wtime();
      for (int k = 0; k < per_block; ++k) way == 0 ? exchange_fixed() : exchange_keyed();
      double elapsed = (MPI_Wtime() - start) / per_block;
      MPI_Allreduce(MPI_IN_PLACE, &elapsed, 1, MPI_DOUBLE, MPI_MAX, grid);
      if (r > 0) times[way].push_back(elapsed);  // the first round warms up
    }

  if (rank == 0) {
    std::printf("ghost exchange, %d ranks (%d x %d x %d), 1 thread each: %d atoms per rank, cube %.1f A, "
                "%d receiving ghosts per rank (%.2f A deep), %d contributions each of %d per atom\n",
                ranks, dims[0], dims[1], dims[2], owned, side, border, t, per_ghost, per_atom);
    std::printf("ghost exchange, %d ranks: sent per rank and step: fixed %.1f kB, keyed %.1f kB\n", ranks,
                fixed_bytes / 1e3, keyed_bytes / 1e3);
    const char* names[2] = {"fixed", "keyed"};
    for (int way = 0; way < 2; ++way) {
      int wins = 0;
      for (int r = 0; r < rounds; ++r) wins += times[way][r] < times[1 - way][r];
      std::printf("ghost exchange, %d ranks, 1 thread: %s %.1f us/step median, %.1f min, %.4f us/atom-step, "
                  "faster in %d of %d rounds\n",
                  ranks, names[way], 1e6 * median(times[way]), 1e6 * *std::min_element(times[way].begin(), times[way].end()),
                  1e6 * median(times[way]) / owned, wins, rounds);
    }
    std::fflush(stdout);
  }
  MPI_Comm_free(&grid);
  MPI_Finalize();
  return 0;
}
