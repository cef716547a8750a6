// Thread starts during a run. libgomp ends the threads that a region leaves
// unused and starts new ones for the next larger region, so a run whose
// regions take teams of different sizes starts threads at every step (and a
// small system on many threads runs many times slower than on one). Once a
// first run has started the team, a second run must start no thread at all.
// This executable counts the threads the process starts by defining
// pthread_create, which libgomp then calls instead of the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "core/run_files.h"
#include "driver/run.h"
#include "tests/run_directory.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace {

std::atomic<int> thread_starts{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++thread_starts;
  return create(thread, attr, start, arg);
}

namespace {

using covmd::testing::RunDirectory;
namespace tools = covmd::tools;

// Threads started by a run of `input` on `c` in this process.
int threads_started(const tools::Configuration& c, const std::string& input) {
  RunDirectory run;
  run.write("input.d", input);
  tools::write_coord_file(c, run.path() + "/coord.d");
  const int before = thread_starts;
  {
    covmd::testing::WorkingDirectory here(run.path());
    ::testing::internal::CaptureStdout();
    covmd::run();
    ::testing::internal::GetCapturedStdout();
    covmd::close_run_files();
  }
  return thread_starts - before;
}

// Hot hydrocarbon molecules in argon (bond order, Lennard-Jones and frequent
// list rebuilds), far fewer atoms than the threads could share.
tools::Configuration molecules_in_argon() {
  tools::Configuration c = tools::build_molecules({{"benzene", 3}, {"methane", 6}}, {22.0, 22.0, 22.0}, 7);
  const tools::Configuration argon = tools::build_fluid(18, 120, 22.0, 3.5, 11);
  const std::size_t molecule_atoms = c.atoms.size();
  for (const tools::Atom& a : argon.atoms) {
    bool clear = true;
    for (std::size_t k = 0; k < molecule_atoms; ++k) {
      double r_sq = 0.0;
      for (int m = 0; m < 3; ++m) r_sq += (a.r[m] - c.atoms[k].r[m]) * (a.r[m] - c.atoms[k].r[m]);
      clear = clear && r_sq > 9.0;
    }
    if (clear) c.atoms.push_back(a);
  }
  c.time_step = 0.25;
  tools::draw_velocities(c, 900.0, 3);
  return c;
}

// A silicon crystal large enough for every per-atom loop to run on threads.
tools::Configuration silicon() {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 14, 5.432, 6, 5, 5, 0.0);
  c.time_step = 1.0;
  tools::draw_velocities(c, 1500.0, 5);
  return c;
}

TEST(ThreadTeam, ASecondRunStartsNoThread) {
  struct Case {
    const char* name;
    tools::Configuration config;
    std::string input;
  };
  const Case cases[] = {
      {"molecules in argon", molecules_in_argon(), "60 10 0 30\n0.2345 0.3 300.0\n1\n18 39.948 120.0 3.4\n"},
      {"silicon", silicon(), "30 10 0 30\n0.2345 0.3 300.0\n1\n"},
  };
  omp_set_num_threads(8);
  int first_runs = 0;
  for (const Case& c : cases) {
    first_runs += threads_started(c.config, c.input);
    EXPECT_EQ(threads_started(c.config, c.input), 0) << c.name;
  }
  // The team itself was started, and counted.
  EXPECT_GT(first_runs, 0);
  omp_set_num_threads(1);
}

}  // namespace
