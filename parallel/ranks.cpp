// The ranks over MPI (COVMD_MPI), or the one rank of a build without it. A
// run on one rank, and a program that never calls start(), takes the local
// copies below instead of MPI.
#include "parallel/ranks.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef COVMD_MPI
#include <mpi.h>
#endif

namespace covmd::ranks {
namespace {

template <class T>
void copy(const T* from, int n, T* to) {
  if (n > 0) std::memmove(to, from, sizeof(T) * n);
}

#ifdef COVMD_MPI
bool started_here = false;
// Set by start(): a single rank until then and after finish().
int rank_count = 1;
int this_rank = 0;
// Two per rank: the sends and receives of exchange_pairwise, sized by start().
std::vector<MPI_Request> requests;
// combine_bytes per rank: the parts of combine, sized by start().
std::vector<unsigned char> parts;

bool running() {
  int initialised = 0;
  int finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
  return initialised && !finalised;
}

// More than one rank: the collectives go through MPI.
bool distributed() { return rank_count > 1; }
#endif

}  // namespace

#ifdef COVMD_MPI

namespace {

// Whether a launcher (mpirun, mpiexec, srun) started this process: each sets
// one of these. Started otherwise the program runs alone without MPI_Init,
// which in Open MPI would start helper processes of its own.
bool launched() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (std::getenv(name) != nullptr) return true;
  return false;
}

}  // namespace

void start(int* argc, char*** argv) {
  if (running() || !launched()) return;
  // Only the main thread calls MPI; the OpenMP teams never do.
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  started_here = true;
  MPI_Comm_size(MPI_COMM_WORLD, &rank_count);
  MPI_Comm_rank(MPI_COMM_WORLD, &this_rank);
  requests.resize(2 * static_cast<std::size_t>(rank_count));
  parts.resize(static_cast<std::size_t>(combine_bytes) * rank_count);
}

void finish() {
  if (started_here && running()) MPI_Finalize();
  rank_count = 1;
  this_rank = 0;
}

int count() { return rank_count; }
int self() { return this_rank; }

void abort_all(int status) {
  if (distributed()) MPI_Abort(MPI_COMM_WORLD, status);
  std::exit(status);
}

#else

void start(int*, char***) {}
void finish() {}
int count() { return 1; }
int self() { return 0; }
void abort_all(int status) { std::exit(status); }

#endif

#ifdef COVMD_MPI
#define COVMD_ALL_REDUCE(type, op) \
  if (distributed()) MPI_Allreduce(MPI_IN_PLACE, values, n, type, op, MPI_COMM_WORLD)
#else
#define COVMD_ALL_REDUCE(type, op) static_cast<void>(values), static_cast<void>(n)
#endif

void sum(std::int64_t* values, int n) { COVMD_ALL_REDUCE(MPI_INT64_T, MPI_SUM); }
void min(int* values, int n) { COVMD_ALL_REDUCE(MPI_INT, MPI_MIN); }
void max(int* values, int n) { COVMD_ALL_REDUCE(MPI_INT, MPI_MAX); }
void max(double* values, int n) { COVMD_ALL_REDUCE(MPI_DOUBLE, MPI_MAX); }

#undef COVMD_ALL_REDUCE

void combine([[maybe_unused]] void* data, [[maybe_unused]] int bytes,
             [[maybe_unused]] void (*combine)(const void* part, void* into)) {
#ifdef COVMD_MPI
  if (!distributed()) return;
  MPI_Allgather(data, bytes, MPI_BYTE, parts.data(), bytes, MPI_BYTE, MPI_COMM_WORLD);
  std::memcpy(data, parts.data(), bytes);
  for (int r = 1; r < rank_count; ++r) combine(parts.data() + static_cast<std::size_t>(r) * bytes, data);
#endif
}

bool any(bool value) {
  int v = value ? 1 : 0;
  max(&v, 1);
  return v != 0;
}

void broadcast([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes, [[maybe_unused]] int root) {
#ifdef COVMD_MPI
  if (!distributed()) return;
  // In pieces that an int counts.
  constexpr std::size_t piece = std::size_t{1} << 30;
  auto* p = static_cast<char*>(data);
  for (std::size_t done = 0; done < bytes; done += piece) {
    const std::size_t n = bytes - done < piece ? bytes - done : piece;
    MPI_Bcast(p + done, static_cast<int>(n), MPI_BYTE, root, MPI_COMM_WORLD);
  }
#endif
}

void gather(const double* sent, int sent_count, double* received, [[maybe_unused]] const int* n,
            const int* offset) {
#ifdef COVMD_MPI
  if (distributed()) {
    MPI_Gatherv(sent, sent_count, MPI_DOUBLE, received, n, offset, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    return;
  }
#endif
  copy(sent, sent_count, received + offset[0]);
}

void gather(int value, int* received) {
#ifdef COVMD_MPI
  if (distributed()) {
    MPI_Gather(&value, 1, MPI_INT, received, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return;
  }
#endif
  received[0] = value;
}

void exchange_counts(const int* sent_n, int* received_n) {
#ifdef COVMD_MPI
  if (distributed()) {
    MPI_Alltoall(sent_n, 1, MPI_INT, received_n, 1, MPI_INT, MPI_COMM_WORLD);
    return;
  }
#endif
  received_n[0] = sent_n[0];
}

void exchange(const double* sent, const int* sent_n, const int* sent_offset, double* received,
              [[maybe_unused]] const int* received_n, const int* received_offset) {
#ifdef COVMD_MPI
  if (distributed()) {
    MPI_Alltoallv(sent, sent_n, sent_offset, MPI_DOUBLE, received, received_n, received_offset, MPI_DOUBLE,
                  MPI_COMM_WORLD);
    return;
  }
#endif
  copy(sent + sent_offset[0], sent_n[0], received + received_offset[0]);
}

namespace {

#ifdef COVMD_MPI
template <class T>
void pairwise(const T* sent, const int* sent_n, const int* sent_offset, T* received, const int* received_n,
              const int* received_offset, MPI_Datatype type) {
  int n = 0;
  for (int r = 0; r < rank_count; ++r)
    if (r != this_rank && received_n[r] > 0)
      MPI_Irecv(received + received_offset[r], received_n[r], type, r, 0, MPI_COMM_WORLD, &requests[n++]);
  for (int r = 0; r < rank_count; ++r)
    if (r != this_rank && sent_n[r] > 0)
      MPI_Isend(sent + sent_offset[r], sent_n[r], type, r, 0, MPI_COMM_WORLD, &requests[n++]);
  copy(sent + sent_offset[this_rank], sent_n[this_rank], received + received_offset[this_rank]);
  MPI_Waitall(n, requests.data(), MPI_STATUSES_IGNORE);
}
#define COVMD_PAIRWISE(type)                                                                       \
  if (distributed()) {                                                                             \
    pairwise(sent, sent_n, sent_offset, received, received_n, received_offset, type);              \
    return;                                                                                        \
  }
#else
#define COVMD_PAIRWISE(type) static_cast<void>(received_n)
#endif

}  // namespace

void exchange_pairwise(const double* sent, const int* sent_n, const int* sent_offset, double* received,
                       [[maybe_unused]] const int* received_n, const int* received_offset) {
  COVMD_PAIRWISE(MPI_DOUBLE);
  copy(sent + sent_offset[0], sent_n[0], received + received_offset[0]);
}

void exchange_pairwise(const std::uint64_t* sent, const int* sent_n, const int* sent_offset,
                       std::uint64_t* received, [[maybe_unused]] const int* received_n,
                       const int* received_offset) {
  COVMD_PAIRWISE(MPI_UINT64_T);
  copy(sent + sent_offset[0], sent_n[0], received + received_offset[0]);
}

#undef COVMD_PAIRWISE

}  // namespace covmd::ranks
