// The same run on 1, 2, 3, 4 and 8 MPI ranks, each with 1 and 2 threads:
// every file the program writes, and its standard output, must be byte for
// byte those of the one-rank, one-thread run (the program started without
// mpirun). The systems move atoms across the faces of the sub-domains and of
// the cell, with bath and fixed atoms; a run continued from its coord.d and
// checkpoints; and runs that fail, whose message must come once, with status
// 1 and coord.d as it was. Skipped in a build without MPI.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cell_run_fixtures.h"
#include "tests/run_directory.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace {

using covmd::testing::argon_line;
using covmd::testing::RunDirectory;
using covmd::testing::shear;
using covmd::testing::sheared;
namespace tools = covmd::tools;

const std::string covmd = "'" COVMD_BINARY "'";
const char* const krypton_line = "36 83.798 164.0 3.6\n";

#ifdef COVMD_MPI
constexpr bool mpi_build = true;
#else
constexpr bool mpi_build = false;
#endif

// mpirun as CI runs it: as root, with more ranks than free cores, unbound.
std::string on_ranks(int ranks, int threads) {
  return "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMP_NUM_THREADS=" + std::to_string(threads) +
         " '" COVMD_MPIEXEC "' --oversubscribe --bind-to none -x OMP_NUM_THREADS -np " + std::to_string(ranks) + " " +
         covmd;
}

struct System {
  const char* name;
  tools::Configuration config;
  std::string input;    // input.d
  std::string options;  // options.d, none when empty
};

tools::Configuration with_velocities(tools::Configuration c, double temperature, double time_step) {
  c.time_step = time_step;
  tools::draw_velocities(c, temperature, 5);
  return c;
}

// A hot argon fluid: a layer of fixed atoms at the bottom, a heat bath above it.
tools::Configuration argon_with_bath() {
  tools::Configuration c = tools::build_fluid(18, 400, 26.7, 3.0, 4);
  tools::assign_classes(c, 2.5, 6.0, 0);
  return with_velocities(c, 300.0, 2.0);
}

tools::Configuration argon_krypton() {
  tools::Configuration c = tools::build_fluid(18, 360, 26.7, 3.0, 7);
  for (std::size_t k = 0; k < c.atoms.size(); k += 3) c.atoms[k].z = 36;
  return with_velocities(c, 250.0, 2.0);
}

tools::Configuration tilted(tools::Configuration c) { return sheared(c, shear); }

// Methane, ethylene and benzene in a hot gas; the molecules of the middle
// column span the plane x = 0.
tools::Configuration hydrocarbon_gas() {
  tools::Configuration c =
      tools::build_molecules({{"methane", 6}, {"ethylene", 5}, {"benzene", 4}}, {18.0, 18.0, 18.0}, 3);
  return with_velocities(c, 2500.0, 0.5);
}

// A diamond rod, its lowest layer fixed and a heat bath above it. Long
// along x, so that the ranks cut it into slabs thinner than the ghost reach
// and each holds only part of it: an atom missing from the ghosts shows.
tools::Configuration hot_diamond() {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 6, 3.566, 10, 2, 2, 0.0);
  tools::assign_classes(c, 0.5, 2.0, 0);
  return with_velocities(c, 1500.0, 0.5);
}

// A rod of silicon with every third atom germanium, long along x as the diamond.
tools::Configuration silicon_germanium() {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 14, 5.5, 6, 2, 2, 0.0);
  for (std::size_t k = 0; k < c.atoms.size(); k += 3) c.atoms[k].z = 32;
  return with_velocities(c, 1200.0, 1.0);
}

// The hydrocarbon gas with argon atoms in the room between the molecules.
tools::Configuration hydrocarbons_in_argon() {
  tools::Configuration c = hydrocarbon_gas();
  const tools::Configuration argon = tools::build_fluid(18, 60, c.box[0], 3.0, 9);
  for (const tools::Atom& a : argon.atoms) {
    bool room = true;
    for (const tools::Atom& m : c.atoms) {
      double r_sq = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double d = std::remainder(a.r[k] - m.r[k], c.box[k]);
        r_sq += d * d;
      }
      room = room && r_sq > 9.0;
    }
    if (room) c.atoms.push_back(a);
  }
  return with_velocities(c, 1500.0, 0.5);
}

// A crystal squeezed from its lattice constant, each atom a little off its
// site, one atom in twenty fixed (it follows the cell): the cell relaxation
// moves the cell and the atoms.
tools::Configuration strained_crystal(tools::Lattice lattice, int z, double a, int cells, double strain) {
  tools::Configuration c = tools::build_crystal(lattice, z, a, cells, cells, cells, 0.0);
  for (double& l : c.box) l *= strain;
  for (std::size_t k = 0; k < c.atoms.size(); ++k)
    for (int m = 0; m < 3; ++m) c.atoms[k].r[m] = c.atoms[k].r[m] * strain + 0.04 * std::sin(3.0 * k + m);
  for (std::size_t k = 0; k < c.atoms.size(); k += 20) c.atoms[k].atom_class = 2;
  return c;
}

const std::vector<System>& systems() {
  static const std::vector<System> all = {
      {"argon, Langevin bath and fixed atoms", argon_with_bath(),
       std::string("100 5 -1 20\n0.2345 0.5 300.0\n1\n") + argon_line, ""},
      {"argon and krypton, constant energy, checkpoints", argon_krypton(),
       std::string("100 5 0 25\n0.5 0.5 100.0\n1\n") + argon_line + krypton_line, "checkpoint_interval 30\n"},
      {"argon in a tilted cell, Langevin", tilted(argon_with_bath()),
       std::string("100 5 -1 20\n0.75 0.5 300.0\n1\n") + argon_line, ""},
      {"argon, zero velocities", with_velocities(tools::build_fluid(18, 300, 24.0, 3.0, 2), 200.0, 2.0),
       std::string("30 3 2 10\n0.5 0.5 100.0\n1\n") + argon_line, ""},
      // The thermostats whose sums run over the bath or every atom.
      {"argon, weak coupling of the bath", argon_with_bath(),
       std::string("60 5 1 20\n0.2345 0.5 150.0\n1\n") + argon_line, ""},
      {"argon, isokinetic", with_velocities(tools::build_fluid(18, 300, 24.0, 3.0, 2), 200.0, 2.0),
       std::string("60 5 3 20\n0.5 0.5 100.0\n1\n") + argon_line, ""},
      // The cell moves: the virial and the kinetic tensor over every rank's atoms.
      {"argon in a tilted cell under pressure control, Langevin", tilted(argon_with_bath()),
       std::string("80 5 -1 20\n0.75 0.5 300.0\n1\n") + argon_line,
       "barostat full\nbarostat_interval 5\ncoupling_time 200\nstress 0.2 0.1 0.1 0.02 0 0\ncheckpoint_interval 40\n"},
      {"argon stretched along x, the other axes under pressure control", argon_with_bath(),
       std::string("80 5 -1 20\n0.2345 0.5 300.0\n1\n") + argon_line,
       "deform x\nstrain_rate 20\nlateral barostat\nbarostat axes\nbarostat_interval 5\ncoupling_time 200\n"},
      {"argon relaxed by the minimiser (run mode 6)", with_velocities(tools::build_fluid(18, 300, 24.0, 3.0, 2), 100.0, 2.0),
       std::string("40 5 6 10\n0.5 0.5 100.0\n1\n") + argon_line, ""},
      // The cell's strains are held by every rank and counted once in the sums.
      {"argon crystal, cell relaxed isotropically (run mode 6, relax_cell)",
       strained_crystal(tools::Lattice::fcc, 18, 5.26, 4, 0.97), std::string("40 5 6 10\n0.5 0.5 100.0\n1\n") + argon_line,
       "relax_cell isotropic 0.5\n"},
      {"argon, bath rescaling", argon_with_bath(), std::string("60 5 5 20\n0.2345 0.5 150.0\n1\n") + argon_line,
       ""},
      // The bond-order terms: forces of ghosts' units summed by their owners, per-atom energies.
      {"hydrocarbon gas, constant energy", hydrocarbon_gas(), "60 5 0 20\n0.5 0.3 300.0\n1\n", ""},
      {"diamond, Langevin bath and fixed atoms", hot_diamond(), "40 5 -1 20\n0.2345 0.3 1500.0\n1\n", ""},
      {"diamond rod under pressure control, Langevin", hot_diamond(), "40 5 -1 20\n0.2345 0.3 1500.0\n1\n",
       "barostat full\nbarostat_interval 5\ncoupling_time 100\nstress 5 1 1 0.5 0 0\n"},
      {"silicon and germanium, constant energy", silicon_germanium(), "40 5 0 20\n0.5 0.3 300.0\n1\n", ""},
      {"hydrocarbons in argon, constant energy", hydrocarbons_in_argon(),
       std::string("40 5 0 20\n0.5 0.3 300.0\n1\n") + argon_line, ""},
      {"hydrocarbon gas relaxed by the minimiser (run mode 6)", hydrocarbon_gas(), "20 5 6 10\n0.5 0.3 300.0\n1\n", ""},
      {"sheared diamond, every strain of the cell relaxed (relax_cell full)",
       sheared(strained_crystal(tools::Lattice::diamond, 6, 3.566, 3, 1.01), shear), "20 5 6 10\n0.5 0.3 300.0\n1\n",
       "relax_cell full 2 1 1 0 0 0.5\n"},
  };
  return all;
}

void prepare(const RunDirectory& run, const System& s) {
  run.write("input.d", s.input);
  if (!s.options.empty()) run.write("options.d", s.options);
  tools::write_coord_file(s.config, run.path() + "/coord.d");
}

// Every file of the run directory after `command`, with the standard output
// under the name "stdout".
std::map<std::string, std::string> files_after(const RunDirectory& run, const std::string& command,
                                               const std::string& what) {
  const auto result = run.run(command);
  EXPECT_EQ(result.status, 0) << what << ":\n" << result.out;
  std::map<std::string, std::string> files{{"stdout", result.out}};
  for (const auto& entry : std::filesystem::directory_iterator(run.path()))
    files[entry.path().filename().string()] = run.read(entry.path().filename().string());
  return files;
}

// The files after the run, and coord.d before it as "coord.d before".
std::map<std::string, std::string> run_files(const System& s, const std::string& command, const std::string& what) {
  RunDirectory run;
  prepare(run, s);
  const std::string before = run.read("coord.d");
  auto files = files_after(run, command, what);
  files["coord.d before"] = before;
  return files;
}

void expect_same_files(const std::map<std::string, std::string>& files,
                       const std::map<std::string, std::string>& reference, const std::string& what) {
  ASSERT_EQ(files.size(), reference.size()) << what;
  for (const auto& [name, text] : reference) EXPECT_TRUE(files.at(name) == text) << what << ": " << name << " differs";
}

class RankIdentity : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!mpi_build) GTEST_SKIP() << "a build without MPI (configure with -DCOVMD_MPI=ON)";
  }
};

TEST_P(RankIdentity, EveryOutputFileIsTheOneRankRunByteForByte) {
  const int ranks = GetParam();
  for (const System& s : systems()) {
    const auto reference = run_files(s, "OMP_NUM_THREADS=1 " + covmd, s.name);
    ASSERT_NE(reference.at("coord.d"), reference.at("coord.d before")) << s.name;
    if (reference.count("cell.d") != 0) {
      // The cell has moved: its report's first and last lines differ past the time column.
      const auto lines = covmd::testing::lines_of(reference.at("cell.d"));
      ASSERT_GT(lines.size(), 3u);
      EXPECT_NE(lines[2].substr(14), lines.back().substr(14)) << s.name;
    }
    for (int threads : {1, 2}) {
      const std::string what = std::string(s.name) + " on " + std::to_string(ranks) + " ranks of " +
                               std::to_string(threads) + " threads";
      expect_same_files(run_files(s, on_ranks(ranks, threads), what), reference, what);
    }
  }
}

// Seven ranks cut the cell into slabs 3.8 A thick, less than half the ghost
// reach (9 A): a rank's ghosts come from the three slabs on either side.
TEST(RankIdentitySlabs, GhostsFromBeyondTheNeighbouringSubDomains) {
  if (!mpi_build) GTEST_SKIP() << "a build without MPI (configure with -DCOVMD_MPI=ON)";
  const System& s = systems()[0];
  const auto reference = run_files(s, "OMP_NUM_THREADS=1 " + covmd, s.name);
  expect_same_files(run_files(s, on_ranks(7, 1), "7 ranks"), reference, std::string(s.name) + " on 7 ranks");
}

// The system of the table with this name.
const System& system_named(const std::string& name) {
  for (const System& s : systems())
    if (s.name == name) return s;
  throw std::invalid_argument("no system " + name);
}

// The runs move atoms across the plane x = 0 (a face between sub-domains on
// 2, 4 and 8 ranks) and, the argon fluid, across the faces of the cell;
// the hydrocarbons move with bonds that span the plane.
TEST(RankIdentityFixture, AtomsCrossSubDomainAndCellFaces) {
  const struct {
    const char* name;
    bool across_cell;
  } cases[] = {{"argon, Langevin bath and fixed atoms", true}, {"hydrocarbon gas, constant energy", false}};
  for (const auto& c : cases) {
    const System& s = system_named(c.name);
    RunDirectory run;
    prepare(run, s);
    ASSERT_EQ(run.run("OMP_NUM_THREADS=1 " + covmd).status, 0) << c.name;
    const tools::Configuration end = tools::read_coord_file(run.path() + "/coord.d");
    int across_middle = 0;
    int across_cell = 0;
    for (std::size_t k = 0; k < end.atoms.size(); ++k) {
      const double before = s.config.atoms[k].r[0];
      const double after = end.atoms[k].r[0];
      if (std::fabs(after - before) > end.box[0] / 2.0)
        ++across_cell;
      else if ((before < 0.0) != (after < 0.0))
        ++across_middle;
    }
    EXPECT_GT(across_middle, 0) << c.name;
    if (c.across_cell) {
      EXPECT_GT(across_cell, 0) << c.name;
    }
  }
}

// A run stopped halfway and continued from its coord.d (with the generator's
// state) on several ranks ends with the files of the same halves on one rank.
TEST_P(RankIdentity, AContinuedRunIsTheOneRankContinuedRun) {
  const int ranks = GetParam();
  const System& s = systems()[0];
  std::string halves = s.input;
  halves.replace(0, halves.find('\n'), "50 5 -1 20");
  const System half{s.name, s.config, halves, "checkpoint_interval 20\n"};
  const auto continued = [&half](const std::string& command, const std::string& what) {
    RunDirectory run;
    prepare(run, half);
    files_after(run, command, what + ", first half");
    return files_after(run, command, what + ", second half");
  };
  const auto reference = continued("OMP_NUM_THREADS=1 " + covmd, "one rank");
  ASSERT_NE(reference.at("stdout").find("Random number generator read"), std::string::npos);
  expect_same_files(continued(on_ranks(ranks, 2), std::to_string(ranks) + " ranks"), reference,
                    "continued run on " + std::to_string(ranks) + " ranks");
}

// SIGUSR1 to mpirun, which passes it to every rank (SIGTERM it does not: it
// ends them): all end after the same step with status 3 and the message
// once, and the rest of the run from that coord.d ends with the coord.d of
// the whole run on one rank.
TEST(RankStop, AStopSignalEndsEveryRankAfterTheSameStepAndTheRestContinues) {
  if (!mpi_build) GTEST_SKIP() << "a build without MPI (configure with -DCOVMD_MPI=ON)";
  constexpr long steps = 4000;
  const auto input = [](long n) { return std::to_string(n) + " 100 -1 100000\n0.2345 0.5 300.0\n1\n" + argon_line; };
  const tools::Configuration start = tools::build_fluid(18, 120, 18.0, 3.0, 6);
  RunDirectory whole;
  whole.write("input.d", input(steps));
  tools::write_coord_file(with_velocities(start, 200.0, 2.0), whole.path() + "/coord.d");
  ASSERT_EQ(whole.run("OMP_NUM_THREADS=1 " + covmd).status, 0);

  RunDirectory split;
  split.write("input.d", input(steps));
  tools::write_coord_file(with_velocities(start, 200.0, 2.0), split.path() + "/coord.d");
  const auto stopped = split.run("(" + on_ranks(3, 1) +
                                 " & pid=$!; while [ $(wc -l < output.d 2>/dev/null || echo 0) -lt 14 ]; "
                                 "do sleep 0.01; done; kill -USR1 $pid; wait $pid)");
  ASSERT_EQ(stopped.status, 3) << stopped.out;
  const std::string prefix = " stopped early by SIGUSR1 after step ";
  int messages = 0;
  long k = 0;
  for (const std::string& line : covmd::testing::lines_of(stopped.out))
    if (covmd::testing::starts_with(line, prefix.c_str())) {
      ++messages;
      k = std::stol(line.substr(prefix.size()));
    }
  ASSERT_EQ(messages, 1) << stopped.out;
  ASSERT_GT(k, 0);
  ASSERT_LT(k, steps) << "the run ended before the signal came";
  split.write("input.d", input(steps - k));
  ASSERT_EQ(split.run(on_ranks(3, 1)).status, 0);
  EXPECT_EQ(split.read("coord.d"), whole.read("coord.d"));
}

INSTANTIATE_TEST_SUITE_P(Ranks, RankIdentity, ::testing::Values(1, 2, 3, 4, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

struct Failure {
  const char* name;
  std::string input;
  tools::Configuration config;
  std::string message;  // the line that must come once
  std::string options;  // options.d, none when empty
  // What the run directory gets beyond the files: an infinite velocity in
  // coord.d, or output.d a link to /dev/full (rank 0 fails to write while the
  // others wait for it, and ends them all).
  enum { nothing, infinite_velocity, unwritable_output } fault;
};

tools::Configuration diamond() { return tools::build_crystal(tools::Lattice::diamond, 6, 3.566, 3, 3, 3, 0.0); }

// coord.d with a velocity of atom 201 that overflows as the reader scales it
// by the time step: not finite from step 0 on, in an atom that rank 0 does
// not own. Block B follows the four header lines and the np lines of block A.
std::string with_infinite_velocity(const std::string& coord, int np) {
  std::vector<std::string> lines = covmd::testing::lines_of(coord);
  lines[4 + np + 200] = "  201  1.0E+308  0.0  0.0";
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(RankFailures, EveryRankStopsWithTheMessageOnceAndCoordDAsItWas) {
  if (!mpi_build) GTEST_SKIP() << "a build without MPI (configure with -DCOVMD_MPI=ON)";
  const tools::Configuration argon = with_velocities(tools::build_fluid(18, 300, 24.0, 3.0, 2), 100.0, 2.0);
  const std::vector<Failure> failures = {
      {"tight binding", "20 5 0 10\n0.5 0.3 300.0\n2\n", diamond(),
       "*** the tight-binding model runs on one rank only: this run asks for it on 3 ranks", "", Failure::nothing},
      {"bad input on rank 0", std::string("20 0 0 10\n0.5 0.5 100.0\n1\n") + argon_line, argon,
       "input.d, record 1 (line 1): report interval 0 is below 1", "", Failure::nothing},
      {"non-finite velocity", std::string("20 5 0 10\n0.5 0.5 100.0\n1\n") + argon_line,
       with_velocities(tools::build_fluid(18, 300, 24.0, 3.0, 2), 100.0, 4.0), " non-finite velocity of atom 201 at step 0",
       "", Failure::infinite_velocity},
      {"output.d not writable", std::string("20 5 0 10\n0.5 0.5 100.0\n1\n") + argon_line, argon,
       "cannot write output.d: No space left on device", "", Failure::unwritable_output},
  };
  for (const Failure& f : failures) {
    RunDirectory run;
    run.write("input.d", f.input);
    if (!f.options.empty()) run.write("options.d", f.options);
    tools::write_coord_file(f.config, run.path() + "/coord.d");
    if (f.fault == Failure::infinite_velocity)
      run.write("coord.d", with_infinite_velocity(run.read("coord.d"), static_cast<int>(f.config.atoms.size())));
    const std::string coord = run.read("coord.d");
    if (f.fault == Failure::unwritable_output) std::filesystem::create_symlink("/dev/full", run.path() + "/output.d");
    const auto result = run.run(on_ranks(3, 1));
    EXPECT_EQ(result.status, 1) << f.name << ":\n" << result.out;
    int count = 0;
    for (const std::string& line : covmd::testing::lines_of(result.out)) count += line == f.message;
    EXPECT_EQ(count, 1) << f.name << ":\n" << result.out;
    EXPECT_EQ(run.read("coord.d"), coord) << f.name;
    EXPECT_FALSE(run.exists("coord.d.tmp")) << f.name;
  }
}

}  // namespace

namespace {

// coord.d of fcc argon, n x n x n cells of 5.26 A, with small irregular
// velocities (the tools' builders stop at npmax atoms).
std::string argon_crystal_coord(int n) {
  const double a = 5.26;
  const double basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  const int np = 4 * n * n * n;
  std::string positions, velocities, zeros;
  unsigned long long x = 12345;
  const auto irregular = [&x] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
  };
  char line[160];
  int i = 0;
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q)
      for (int r = 0; r < n; ++r)
        for (const auto& b : basis) {
          ++i;
          const double cell[3] = {p + b[0], q + b[1], r + b[2]};
          double xyz[3];
          for (int m = 0; m < 3; ++m) xyz[m] = (cell[m] + 0.25) * a - n * a / 2.0;
          std::snprintf(line, sizeof line, "%d 18 %.10f %.10f %.10f %d\n", i, xyz[0], xyz[1], xyz[2], i % 7 == 0 ? 1 : 0);
          positions += line;
          std::snprintf(line, sizeof line, "%d %.10f %.10f %.10f\n", i, 0.004 * irregular(), 0.004 * irregular(),
                        0.004 * irregular());
          velocities += line;
          std::snprintf(line, sizeof line, "%d 0 0 0\n", i);
          zeros += line;
        }
  std::snprintf(line, sizeof line, "argon crystal\n%d\n0.0 2.0\n%.6f %.6f %.6f\n", np, n * a, n * a, n * a);
  return line + positions + velocities + zeros + zeros + zeros;
}

// More atoms than one rank holds (npmax, 7000 in the tests' build): one rank
// and two refuse with the capacity they lack, four and eight run and agree.
TEST(RankCapacity, ASystemLargerThanOneRankRunsOnRanksThatShareIt) {
  if (!mpi_build) GTEST_SKIP() << "a build without MPI (configure with -DCOVMD_MPI=ON)";
  const std::string coord = argon_crystal_coord(14);  // 10976 atoms
  const std::string input = std::string("10 5 -1 10\n0.2345 0.5 100.0\n1\n") + argon_line;
  const auto in_run = [&](const std::string& command, auto&& check) {
    RunDirectory run;
    run.write("input.d", input);
    run.write("coord.d", coord);
    const auto result = run.run(command);
    check(run, result);
  };
  const auto refused = [&](const std::string& command, const std::string& message) {
    in_run(command, [&](const RunDirectory& run, const covmd::testing::RunResult& result) {
      EXPECT_EQ(result.status, 1) << result.out;
      EXPECT_NE(result.out.find(message), std::string::npos) << result.out;
      EXPECT_EQ(run.read("coord.d"), coord);
    });
  };
  refused("OMP_NUM_THREADS=1 " + covmd, "np=  10976 greater than npmax=  7000");
  refused(on_ranks(2, 1), "more than its capacity of 7000");
  std::map<std::string, std::string> reference;
  in_run(on_ranks(4, 1), [&](const RunDirectory& run, const covmd::testing::RunResult&) {
    reference = files_after(run, "true", "");
  });
  in_run(on_ranks(8, 2), [&](const RunDirectory& run, const covmd::testing::RunResult& result) {
    EXPECT_EQ(result.status, 0) << result.out;
    auto files = files_after(run, "true", "");
    files["stdout"] = reference["stdout"] = "";
    expect_same_files(files, reference, "argon 10976 on 8 ranks against 4");
  });
  EXPECT_NE(reference.at("output.d").find("    10 "), std::string::npos) << reference.at("output.d");
}

}  // namespace
