// The same run on 1, 2, 3, 4 and 8 threads, and on the counts the run
// chooses without OMP_NUM_THREADS: every file the program writes,
// and its standard output, must be byte for byte those of the one-thread run;
// and, run in-process, the final energies and forces bit for bit (the files
// print energies rounded).
// The systems cover each energy model with enough atoms for several blocks of
// parallel work: carbon (cold and hot), hydrocarbon molecules in a Langevin
// bath, a silicon-germanium crystal with fixed and bath atoms, an argon fluid,
// and hydrocarbon molecules in argon; carbon and argon also in tilted cells.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/run_files.h"
#include "driver/run.h"

#include "tests/cell_run_fixtures.h"
#include "tests/run_directory.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace {

using covmd::testing::RunDirectory;
using covmd::testing::shear;
using covmd::testing::sheared;
namespace tools = covmd::tools;

const std::string covmd = "'" COVMD_BINARY "'";
const char* const argon_line = "18 39.948 120.0 3.4\n";

struct System {
  const char* name;
  tools::Configuration config;
  std::string input;  // input.d
};

tools::Configuration with_velocities(tools::Configuration c, double temperature, double time_step) {
  c.time_step = time_step;
  tools::draw_velocities(c, temperature, 5);
  return c;
}

tools::Configuration silicon_germanium() {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 14, 5.432, 3, 3, 3, 0.0);
  for (std::size_t k = 2; k < c.atoms.size(); k += 3) c.atoms[k].z = 32;
  tools::assign_classes(c, 1.0, 2.0, 0);
  return with_velocities(c, 600.0, 1.0);
}

tools::Configuration molecules_in_argon() {
  tools::Configuration c = tools::build_molecules({{"benzene", 4}, {"methane", 8}}, {24.0, 24.0, 24.0}, 3);
  const tools::Configuration argon = tools::build_fluid(18, 400, 24.0, 2.0, 9);
  for (const tools::Atom& a : argon.atoms) {
    bool clear = true;
    for (const tools::Atom& b : c.atoms) {
      double r_sq = 0.0;
      for (int m = 0; m < 3; ++m) r_sq += (a.r[m] - b.r[m]) * (a.r[m] - b.r[m]);
      clear = clear && r_sq > 9.0;
    }
    if (clear && c.atoms.size() < 300) c.atoms.push_back(a);
  }
  return with_velocities(c, 200.0, 0.25);
}

std::vector<System> systems() {
  return {
      {"carbon", with_velocities(tools::build_crystal(tools::Lattice::diamond, 6, 3.566, 3, 3, 3, 0.0), 600.0, 0.5),
       "150 10 0 50\n0.2345 0.3 300.0\n1\n"},
      // Bonds in the switching range of the cut-off, whose carbons give the
      // conjugation weights a slope: forces three list steps from a bond.
      {"hot carbon",
       with_velocities(tools::build_crystal(tools::Lattice::diamond, 6, 3.566, 3, 3, 3, 0.0), 3000.0, 0.5),
       "150 10 0 50\n0.2345 0.3 300.0\n1\n"},
      {"hydrocarbon",
       with_velocities(tools::build_molecules({{"benzene", 8}, {"ethylene", 12}, {"methane", 24}}, {24.0, 24.0, 24.0}, 1),
                       300.0, 0.25),
       "150 10 -1 50\n0.6789 0.3 300.0\n1\n"},
      {"silicon-germanium", silicon_germanium(), "150 10 1 50\n0.4711 0.3 900.0\n1\n"},
      {"argon", with_velocities(tools::build_fluid(18, 400, 26.7, 3.0, 4), 100.0, 2.0),
       std::string("150 10 0 50\n0.2345 0.5 100.0\n1\n") + argon_line},
      {"molecules in argon", molecules_in_argon(), std::string("150 10 -1 50\n0.1357 0.3 200.0\n1\n") + argon_line},
      // Tilted cells: fractional folding, the tilted image in every model's
      // separations and the skewed cell grid.
      {"hot carbon in a tilted cell",
       sheared(with_velocities(tools::build_crystal(tools::Lattice::diamond, 6, 3.566, 3, 3, 3, 0.0), 3000.0, 0.5),
               shear),
       "150 10 0 50\n0.2345 0.3 300.0\n1\n"},
      {"argon in a tilted cell", sheared(with_velocities(tools::build_fluid(18, 400, 26.7, 3.0, 4), 100.0, 2.0), shear),
       std::string("150 10 0 50\n0.2345 0.5 100.0\n1\n") + argon_line},
  };
}

// Every file of the run directory after a run on `threads` threads, with the
// standard output under the name "stdout".
void prepare(const RunDirectory& run, const System& s) {
  run.write("input.d", s.input);
  tools::write_coord_file(s.config, run.path() + "/coord.d");
}

// threads 0: OMP_NUM_THREADS unset, the run chooses its counts as it goes.
std::map<std::string, std::string> run_files(const System& s, int threads) {
  RunDirectory run;
  prepare(run, s);
  const std::string environment =
      threads == 0 ? "env -u OMP_NUM_THREADS " : "OMP_NUM_THREADS=" + std::to_string(threads) + " ";
  const auto result = run.run(environment + covmd);
  EXPECT_EQ(result.status, 0) << s.name << " on " << threads << " threads:\n" << result.out;
  std::map<std::string, std::string> files{{"stdout", result.out}};
  for (const auto& entry : std::filesystem::directory_iterator(run.path())) {
    const std::string name = entry.path().filename().string();
    files[name] = run.read(name);
  }
  return files;
}

TEST(ThreadIdentity, EveryOutputFileIsTheOneThreadRunByteForByte) {
  for (const System& s : systems()) {
    const auto reference = run_files(s, 1);
    ASSERT_GT(reference.at("xmol.d").size(), 1000u) << s.name;
    for (int threads : {0, 2, 3, 4, 8}) {
      const auto files = run_files(s, threads);
      ASSERT_EQ(files.size(), reference.size()) << s.name << " on " << threads << " threads";
      for (const auto& [name, text] : reference)
        EXPECT_TRUE(files.at(name) == text) << s.name << ": " << name << " differs on " << threads << " threads";
    }
  }
}

// The energies, per-atom energies and forces after the last step of the run
// in this process on `threads` threads, as raw bytes.
std::vector<unsigned char> final_state(const System& s, int threads) {
  RunDirectory run;
  prepare(run, s);
  omp_set_num_threads(threads);
  {
    covmd::testing::WorkingDirectory here(run.path());
    ::testing::internal::CaptureStdout();
    covmd::run();
    ::testing::internal::GetCapturedStdout();
    covmd::close_run_files();
  }
  using covmd::sim;
  std::vector<unsigned char> bytes;
  const auto add = [&bytes](const void* p, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + size);
  };
  add(&sim.potential_energy, sizeof sim.potential_energy);
  add(&sim.lj_energy, sizeof sim.lj_energy);
  add(sim.atom_energy, sizeof sim.atom_energy);
  add(sim.atom_force, sizeof sim.atom_force);
  add(sim.position, sizeof sim.position);
  return bytes;
}

TEST(ThreadIdentity, FinalEnergiesAndForcesAreTheOneThreadBits) {
  for (const System& s : systems()) {
    const std::vector<unsigned char> reference = final_state(s, 1);
    for (int threads : {2, 3, 8}) EXPECT_TRUE(final_state(s, threads) == reference) << s.name << ", " << threads << " threads";
  }
  omp_set_num_threads(1);
}

}  // namespace
