// Communication between the ranks of a run: the one place that calls MPI.
//
// A build with COVMD_MPI runs on the ranks mpirun starts (one rank when the
// program is started without it); a build without MPI compiles the same
// calls for a single rank, where every collective is a copy or nothing. The
// calls are blocking and collective over all ranks unless said otherwise;
// sizes are counts of the element type, never bytes, except for `bytes`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace covmd::ranks {

// Starts and ends the communication (MPI_Init_thread / MPI_Finalize); both
// may be called when it is already in that state. A process that no MPI
// launcher started runs as the one rank without MPI.
void start(int* argc, char*** argv);
void finish();

int count();  // ranks of the run
int self();   // this rank, 0..count() - 1

// Ends every rank of the run with `status`, from any one of them; the caller
// has printed the reason.
[[noreturn]] void abort_all(int status);

// In place over all ranks: the sum, the minimum, the maximum of each of n values.
void sum(std::int64_t* values, int n);
void min(int* values, int n);
void max(int* values, int n);
void max(double* values, int n);
bool any(bool value);  // true on every rank when true on some rank

// The `bytes` bytes at `data` of every rank combined into `data` on every
// rank: rank 0's part, then combine(part, data) for the parts of ranks 1, 2,
// ... in turn. At most combine_bytes bytes.
inline constexpr int combine_bytes = 1024;
void combine(void* data, int bytes, void (*combine)(const void* part, void* into));

// Rank root's `bytes` bytes at `data` copied to every rank.
void broadcast(void* data, std::size_t bytes, int root = 0);

// Rank 0 receives the n[r] doubles of each rank r at `received` + offset[r]
// (n and offset have count() entries, read on rank 0 only); every rank sends
// its `sent_count` doubles.
void gather(const double* sent, int sent_count, double* received, const int* n, const int* offset);
// One int from each rank, in rank order, on rank 0.
void gather(int value, int* received);

// Every rank sends sent_n[r] doubles from `sent` + sent_offset[r] to rank r
// and receives received_n[r] doubles from rank r at `received` +
// received_offset[r]. The counts must match pairwise.
void exchange(const double* sent, const int* sent_n, const int* sent_offset, double* received,
              const int* received_n, const int* received_offset);
// The same exchange point to point: only the pairs of ranks with something to
// send talk to each other (the ghost positions of every step).
void exchange_pairwise(const double* sent, const int* sent_n, const int* sent_offset, double* received,
                       const int* received_n, const int* received_offset);
// The same for 64-bit integers (the fixed-point force sums of ghosts).
void exchange_pairwise(const std::uint64_t* sent, const int* sent_n, const int* sent_offset,
                       std::uint64_t* received, const int* received_n, const int* received_offset);
// The first step of `exchange`: received_n[r] = what rank r has for this one.
void exchange_counts(const int* sent_n, int* received_n);

}  // namespace covmd::ranks
