// Pressure control in whole runs, in this process: the pressure tensor
// against the strain derivative of the energy, the same bits on every thread
// count, a continued run that continues the barostat's own stream, the weak
// scheme relaxing the pressure to its target, and the stops.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "driver/run.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "integrate/pressure.h"
#include "tests/run_directory.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace {

using covmd::sim;
using covmd::testing::lines_of;
using covmd::testing::RunDirectory;
namespace tools = covmd::tools;

const std::string argon_line = "18 39.948 120.0 3.4\n";

tools::Configuration diamond(int cells, double a, double temperature, double dt) {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 6, a, cells, cells, cells, 0.0);
  c.time_step = dt;
  if (temperature > 0.0) tools::draw_velocities(c, temperature, 3);
  return c;
}

tools::Configuration argon_crystal(int cells, double a, double temperature) {
  tools::Configuration c = tools::build_crystal(tools::Lattice::fcc, 18, a, cells, cells, cells, 0.0);
  c.time_step = 2.0;
  if (temperature > 0.0) tools::draw_velocities(c, temperature, 5);
  return c;
}

void bath(tools::Configuration& c) {
  for (tools::Atom& a : c.atoms) a.atom_class = 1;
}

// A run directory with these files; run() runs it in this process with the
// barostat options `o`, written as its options.d (none when o is off).
struct BaroRun {
  RunDirectory dir;
  BaroRun(const std::string& input, const tools::Configuration& c) {
    dir.write("input.d", input);
    tools::write_coord_file(c, dir.path() + "/coord.d");
  }
  void run(const covmd::BarostatOptions& o, int threads = 1) const {
    covmd::RunOptions options;
    options.barostat = o;
    const std::string text = covmd::options_text(options);
    std::filesystem::remove(dir.path() + "/options.d");
    if (!text.empty()) dir.write("options.d", text);
    omp_set_num_threads(threads);
    covmd::testing::WorkingDirectory here(dir.path());
    ::testing::internal::CaptureStdout();
    try {
      covmd::clear_state();
      covmd::run();
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      covmd::close_run_files();
      omp_set_num_threads(1);
      throw;
    }
    ::testing::internal::GetCapturedStdout();
    covmd::close_run_files();
    omp_set_num_threads(1);
  }
};

covmd::BarostatOptions options(covmd::CellCoupling coupling, covmd::BarostatScheme scheme, double pressure,
                               double tau, double beta) {
  covmd::BarostatOptions o;
  o.coupling = coupling;
  o.scheme = scheme;
  for (int k = 0; k < 3; ++k) o.stress[k] = pressure;
  o.coupling_time = tau;
  o.compressibility = beta;
  o.seed = 11;
  o.interval = 1;
  return o;
}

// The pressure tensor (GPa) of the state as it stands: a force evaluation
// with the virial, velocities as they are.
void pressure_now(double (&p)[3][3]) {
  covmd::tally.virial_on = true;
  sim.list_rebuild_flag = 1;
  covmd::model();
  covmd::tally.virial_on = false;
  covmd::pressure_tensor(covmd::tally.virial, p);
  for (auto& row : p)
    for (double& x : row) x *= covmd::gpa_per_ev_per_a3;
}

// The normal components against -dE/d(strain) / V, with the atoms at rest,
// and the kinetic part against the temperature the tools report.
TEST(PressureTensor, StrainDerivativeOfTheEnergyAndTheKineticPart) {
  struct Case {
    const char* name;
    tools::Configuration config;
    std::string input;
  };
  tools::Configuration disordered = diamond(2, 3.50, 0.0, 0.5);
  for (std::size_t k = 0; k < disordered.atoms.size(); ++k)
    for (int m = 0; m < 3; ++m) disordered.atoms[k].r[m] += 0.05 * std::sin(1.7 * k + 2.3 * m);
  tools::Configuration argon = tools::build_fluid(18, 250, 26.0, 3.0, 4);
  argon.time_step = 2.0;
  const Case cases[] = {
      {"compressed diamond", disordered, "0 1 0 1\n0.2345 0.3 300.0\n1\n"},
      {"argon fluid", argon, "0 1 0 1\n0.2345 0.5 100.0\n1\n" + argon_line},
  };
  for (const Case& c : cases) {
    BaroRun run(c.input, c.config);
    run.run({});
    double p[3][3];
    pressure_now(p);
    const double v = sim.box[0] * sim.box[1] * sim.box[2];
    std::vector<double> r(3 * (sim.np + 1));
    for (int m = 0; m < 3; ++m)
      for (int i = 1; i <= sim.np; ++i) r[3 * i + m] = sim.position[m][i];
    const double box[3] = {sim.box[0], sim.box[1], sim.box[2]};
    const auto strained_energy = [&](int a, double h) {
      for (int m = 0; m < 3; ++m) {
        sim.box[m] = box[m] * (m == a ? 1.0 + h : 1.0);
        for (int i = 1; i <= sim.np; ++i) sim.position[m][i] = r[3 * i + m] * (m == a ? 1.0 + h : 1.0);
      }
      sim.list_rebuild_flag = 1;
      covmd::model();
      return sim.potential_energy;
    };
    const double h = 1e-3;
    double largest = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double derivative = (strained_energy(a, h) - strained_energy(a, -h)) / (2.0 * h);
      const double expected = -derivative / v * covmd::gpa_per_ev_per_a3;
      largest = std::fmax(largest, std::fabs(expected));
      // the tabulated pair functions leave a few 1e-5 of the value; the
      // virial of a whole term missing, or a wrong volume, is off by far more
      EXPECT_NEAR(p[a][a], expected, 2e-4 * std::fabs(expected)) << c.name << " P" << a << a;
    }
    EXPECT_GT(largest, 0.05) << c.name;
  }

  // Kinetic part: tr(K) = 3 N kT of the reported temperature (argon far apart: no forces).
  tools::Configuration gas = tools::build_fluid(18, 100, 80.0, 9.0, 6);
  gas.time_step = 2.0;
  tools::draw_velocities(gas, 150.0, 8);
  BaroRun run("0 1 0 1\n0.2345 0.5 100.0\n1\n" + argon_line, gas);
  run.run({});
  double p[3][3];
  pressure_now(p);
  const double v = sim.box[0] * sim.box[1] * sim.box[2];
  const double kT = tools::reported_temperature(gas) / sim.kelvin_per_ev;
  EXPECT_NEAR((p[0][0] + p[1][1] + p[2][2]) / covmd::gpa_per_ev_per_a3 * v, 3.0 * 100 * kT, 1e-9 * kT * 300);
  EXPECT_NE(p[0][1], 0.0);  // the off-diagonal kinetic terms of a finite sample
}

struct BaroSystem {
  const char* name;
  tools::Configuration config;
  std::string input;
  covmd::BarostatOptions options;
};

std::vector<BaroSystem> baro_systems() {
  tools::Configuration carbon = diamond(4, 3.566, 600.0, 0.5);
  bath(carbon);
  tools::Configuration argon = tools::build_fluid(18, 600, 30.0, 3.0, 4);
  argon.time_step = 2.0;
  tools::draw_velocities(argon, 100.0, 5);
  using covmd::BarostatScheme;
  using covmd::CellCoupling;
  covmd::BarostatOptions axes = options(CellCoupling::axes, BarostatScheme::stochastic, 0.05, 200.0, 1.0);
  axes.interval = 2;
  return {
      {"diamond, Langevin, isotropic", carbon, "30 10 -1 10\n0.2345 0.3 300.0\n1\n",
       options(CellCoupling::isotropic, BarostatScheme::stochastic, 1.0, 50.0, 0.01)},
      {"argon, constant energy, axes every 2 steps", argon, "30 10 0 10\n0.2345 0.5 100.0\n1\n" + argon_line, axes},
  };
}

// What a run leaves: coord.d and the final state's positions and box.
std::vector<unsigned char> final_bytes(const BaroSystem& s, int threads) {
  BaroRun run(s.input, s.config);
  run.run(s.options, threads);
  const std::string coord = run.dir.read("coord.d");
  std::vector<unsigned char> bytes(coord.begin(), coord.end());
  const auto add = [&bytes](const void* p, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + size);
  };
  add(sim.box, sizeof sim.box);
  add(sim.position, sizeof sim.position);
  add(sim.deriv1, sizeof sim.deriv1);
  return bytes;
}

TEST(PressureControl, EveryThreadCountGivesTheOneThreadBits) {
  for (const BaroSystem& s : baro_systems()) {
    const std::vector<unsigned char> reference = final_bytes(s, 1);
    EXPECT_NE(sim.box[0], s.config.box[0]) << s.name << ": the cell did not move";
    for (int threads : {2, 3, 8}) EXPECT_TRUE(final_bytes(s, threads) == reference) << s.name << ", " << threads;
  }
}

// The numbers of lines first .. last - 1.
std::vector<double> numbers_of(const std::vector<std::string>& lines, std::size_t first, std::size_t last) {
  std::vector<double> values;
  for (std::size_t k = first; k < last; ++k) {
    std::istringstream in(lines[k]);
    for (double v; in >> v;) values.push_back(v);
  }
  return values;
}

// The largest difference of x and y relative to the largest |x|.
double relative_gap(const std::vector<double>& x, const std::vector<double>& y) {
  double gap = 0.0, scale = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    gap = std::fmax(gap, std::fabs(x[k] - y[k]));
    scale = std::fmax(scale, std::fabs(x[k]));
  }
  return gap / scale;
}

// 5 + 5 steps against 10, the cell moved every 3 steps: the two generator
// records are the same bytes (the barostat's with its count of steps); the
// rest parts only by the rounding of coord.d to 11 digits. The barostat
// leaves the Langevin sequence as it is, and a fresh barostat stream in the
// second half lands elsewhere.
TEST(PressureControl, AContinuedRunContinuesBothStreams) {
  tools::Configuration argon = tools::build_fluid(18, 250, 26.0, 3.0, 4);
  argon.time_step = 2.0;
  tools::draw_velocities(argon, 100.0, 5);
  bath(argon);
  // every 3 steps: the halves need the count since the last move carried
  covmd::BarostatOptions o = options(covmd::CellCoupling::isotropic, covmd::BarostatScheme::stochastic, 0.0, 20.0, 2.0);
  o.interval = 3;
  const auto input = [](int steps) { return std::to_string(steps) + " 5 -1 5\n0.2345 0.5 90.0\n1\n" + argon_line; };

  BaroRun whole(input(10), argon);
  whole.run(o);
  BaroRun halves(input(5), argon);
  halves.run(o);
  const std::string after_first_half = halves.dir.read("coord.d");
  halves.run(o);
  BaroRun without(input(10), argon);
  without.run({});

  const std::vector<std::string> a = lines_of(whole.dir.read("coord.d"));
  const std::vector<std::string> b = lines_of(halves.dir.read("coord.d"));
  const std::vector<std::string> c = lines_of(without.dir.read("coord.d"));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), c.size() + 1);
  EXPECT_TRUE(a.back().starts_with("barostat_stream ")) << a.back();
  EXPECT_EQ(a.back(), b.back());
  EXPECT_EQ(a[a.size() - 2], b[b.size() - 2]);  // the Langevin generator
  EXPECT_EQ(a[a.size() - 2], c.back());
  // the box and the positions, whose rounding to 11 digits the continued run starts from
  const std::size_t atoms_end = 4 + argon.atoms.size();
  const std::vector<double> x = numbers_of(a, 3, atoms_end);
  const std::vector<double> y = numbers_of(b, 3, atoms_end);
  ASSERT_EQ(x.size(), y.size());
  EXPECT_LT(relative_gap(x, y), 1e-9);
  EXPECT_NE(a[3], c[3]);  // the box line: the cell moved

  // The second half from a fresh barostat stream (its record removed).
  std::string fresh_coord = after_first_half;
  fresh_coord.erase(fresh_coord.rfind("barostat_stream"));
  halves.dir.write("coord.d", fresh_coord);
  halves.run(o);
  const std::vector<double> z = numbers_of(lines_of(halves.dir.read("coord.d")), 3, atoms_end);
  const double fresh_gap = relative_gap(x, z);
  EXPECT_GT(fresh_gap, 1e-7);
}

// The weak scheme in a quench (run mode 2) ends at the target, from a cell
// strained along each axis differently, for either coupling.
TEST(PressureControl, WeakSchemeRelaxesThePressureToItsTarget) {
  using covmd::BarostatScheme;
  using covmd::CellCoupling;
  for (CellCoupling coupling : {CellCoupling::isotropic, CellCoupling::axes}) {
    // fcc argon, its 0 K lattice constant about 5.25 A for this cut-off
    tools::Configuration crystal = argon_crystal(4, 5.30, 0.0);
    const double strain[3] = {0.99, 1.0, 1.01};
    for (int m = 0; m < 3; ++m) {
      crystal.box[m] *= strain[m];
      for (tools::Atom& a : crystal.atoms) a.r[m] *= strain[m];
    }
    BaroRun run("3000 1000 2 1000\n0.2345 0.5 0.0\n1\n" + argon_line, crystal);
    run.run(options(coupling, BarostatScheme::weak, 0.2, 100.0, 0.6));
    double p[3][3];
    pressure_now(p);
    const double mean = (p[0][0] + p[1][1] + p[2][2]) / 3.0;
    EXPECT_NEAR(mean, 0.2, 1e-3) << static_cast<int>(coupling);
    if (coupling == CellCoupling::axes) {
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[a][a], 0.2, 1e-3) << "P" << a << a;
    } else {
      // the isotropic coupling keeps the shape, and with it the stress differences
      EXPECT_NEAR(sim.box[0] / sim.box[2], 0.99 / 1.01, 1e-12);
      EXPECT_GT(p[0][0] - p[2][2], 0.02);  // x compressed most
    }
  }
}

// Every thermostat of the run modes leaves the move to the barostat: a target
// far above the pressure shrinks the cell in each; minimisation (6) and the
// static mode (8) move neither the atoms nor the cell.
TEST(PressureControl, EveryRunModeMovesTheCellOrLeavesIt) {
  tools::Configuration argon = argon_crystal(4, 5.30, 40.0);
  bath(argon);
  const covmd::BarostatOptions o =
      options(covmd::CellCoupling::isotropic, covmd::BarostatScheme::weak, 1.0, 100.0, 0.5);
  for (int mode : {-1, 0, 1, 2, 3, 5, 6, 8}) {
    BaroRun run("20 10 " + std::to_string(mode) + " 10\n0.2345 0.5 40.0\n1\n" + argon_line, argon);
    run.run(o);
    const bool moves = mode != 6 && mode != 8;
    if (moves)
      EXPECT_LT(sim.box[0], 0.999 * argon.box[0]) << "run mode " << mode;
    else
      EXPECT_EQ(sim.box[0], argon.box[0]) << "run mode " << mode;
    EXPECT_NE(run.dir.read("coord.d").find("barostat_stream"), std::string::npos) << "run mode " << mode;
  }
}

TEST(PressureControl, StopsWithTheirMessage) {
  using covmd::BarostatScheme;
  using covmd::CellCoupling;
  const tools::Configuration argon = argon_crystal(4, 5.30, 50.0);
  const std::string input = "20 10 0 10\n0.2345 0.5 50.0\n1\n" + argon_line;
  covmd::BarostatOptions squeeze = options(CellCoupling::isotropic, BarostatScheme::weak, 500.0, 10.0, 5.0);
  covmd::BarostatOptions full = options(CellCoupling::full, BarostatScheme::stochastic, 0.0, 100.0, 0.3);
  covmd::BarostatOptions no_time = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 0.0, 0.3);
  covmd::BarostatOptions no_beta = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, -1.0);
  covmd::BarostatOptions no_interval = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, 0.3);
  no_interval.interval = 0;
  struct Case {
    const char* name;
    covmd::BarostatOptions o;
    std::string coord_tail;  // appended to coord.d
    std::vector<std::string> first_lines;
  };
  const Case cases[] = {
      {"a cell squeezed below the box check", squeeze, "",
       {" *** CHECK_BOX: Periodic box size is too small"}},
      {"the full cell", full, "", {"*** pressure control: the full cell needs tilted cells, which this state does not hold"}},
      {"no coupling time", no_time, "", {"*** pressure control: the coupling time must be positive"}},
      {"no compressibility", no_beta, "", {"*** pressure control: the compressibility must be positive"}},
      {"no interval", no_interval, "", {"*** pressure control: the barostat interval must be at least 1"}},
      {"an even stream", options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, 0.3),
       "1 2 3 4\nbarostat_stream 12 0\n", {}},
      {"a stream without its count", options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, 0.3),
       "1 2 3 4\nbarostat_stream 13\n", {}},
  };
  for (const Case& c : cases) {
    BaroRun run(input, argon);
    if (!c.coord_tail.empty()) run.dir.write("coord.d", run.dir.read("coord.d") + c.coord_tail);
    std::vector<std::string> lines;
    try {
      run.run(c.o);
    } catch (const covmd::FatalError& error) {
      lines = error.lines;
    }
    ASSERT_FALSE(lines.empty()) << c.name << ": no stop";
    if (c.first_lines.empty()) {
      EXPECT_NE(lines[0].find("coord.d"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("barostat_stream needs an odd whole number below 2^48 and a count of steps"),
                std::string::npos)
          << lines[0];
    } else {
      EXPECT_EQ(lines[0], c.first_lines[0]) << c.name;
    }
    if (c.o.stress[0] == 500.0) {
      // The box check's lines (its own, then the widths it needs), then the step.
      ASSERT_GE(lines.size(), 3u);
      std::string all;
      for (const std::string& line : lines) all += line;
      EXPECT_NE(all.find("each must be at least"), std::string::npos) << all;
      EXPECT_TRUE(lines.back().starts_with(" step ")) << lines.back();
    }
  }
}

}  // namespace
