// Pressure control in whole runs, in this process: the pressure tensor
// against the strain derivative of the energy, the same bits on every thread
// count, a continued run that continues the barostat's own stream, the weak
// scheme relaxing the pressure to its target, and the stops.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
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
#include "tests/cell_run_fixtures.h"
#include "tests/run_directory.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace {

using covmd::sim;
using covmd::testing::lines_of;
using covmd::testing::RunDirectory;
namespace tools = covmd::tools;

using covmd::testing::argon_line;
using covmd::testing::crystal;

tools::Configuration diamond(int cells, double a, double temperature, double dt) {
  tools::Configuration c = crystal(tools::Lattice::diamond, 6, a, cells, dt);
  if (temperature > 0.0) tools::draw_velocities(c, temperature, 3);
  return c;
}

tools::Configuration argon_crystal(int cells, double a, double temperature) {
  tools::Configuration c = crystal(tools::Lattice::fcc, 18, a, cells, 2.0);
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
  tools::Configuration tilted = tools::build_fluid(18, 600, 30.0, 3.0, 4);
  tilted.time_step = 2.0;
  tilted.tilt = {3.0, -2.0, 1.5};
  tools::fold_into_box(tilted);
  tools::draw_velocities(tilted, 100.0, 5);
  bath(tilted);
  covmd::BarostatOptions full = options(CellCoupling::full, BarostatScheme::stochastic, 0.05, 200.0, 1.0);
  full.stress[5] = -0.02;
  return {
      {"tilted argon, Langevin, full cell", tilted, "30 10 -1 10\n0.2345 0.5 100.0\n1\n" + argon_line, full},
      {"diamond, Langevin, isotropic", carbon, "30 10 -1 10\n0.2345 0.3 300.0\n1\n",
       options(CellCoupling::isotropic, BarostatScheme::stochastic, 1.0, 50.0, 0.01)},
      {"argon, constant energy, axes every 2 steps", argon, "30 10 0 10\n0.2345 0.5 100.0\n1\n" + argon_line, axes},
  };
}

// What a run leaves: coord.d, cell.d and the final state's positions, box and tilts.
std::vector<unsigned char> final_bytes(const BaroSystem& s, int threads) {
  BaroRun run(s.input, s.config);
  run.run(s.options, threads);
  const std::string coord = run.dir.read("coord.d") + run.dir.read("cell.d");
  std::vector<unsigned char> bytes(coord.begin(), coord.end());
  const auto add = [&bytes](const void* p, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + size);
  };
  add(sim.box, sizeof sim.box);
  add(sim.tilt, sizeof sim.tilt);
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

// The argon fluid of the continuation tests, in the bath: 250 atoms in a cube
// of 26 A, or in a cell of the same volume tilted by xy, xz, yz.
tools::Configuration argon_bath_fluid(double xy, double xz, double yz) {
  tools::Configuration argon = tools::build_fluid(18, 250, 26.0, 3.0, 4);
  argon.time_step = 2.0;
  argon.tilt = {xy, xz, yz};
  tools::fold_into_box(argon);
  tools::draw_velocities(argon, 100.0, 5);
  bath(argon);
  return argon;
}

std::string argon_input(int steps) { return std::to_string(steps) + " 1 -1 5\n0.2345 0.5 90.0\n1\n" + argon_line; }

// 5 + 5 steps against 10 with the barostat and Langevin: the continuation
// writes the bytes of the whole run. coord.d is the same file; the reports
// after step 0 in output.d are the same apart from the step and time columns
// (which count from the continuation's start), and in cell.d (whose time is
// that of coord.d) the same lines. The first half's coord.d carries both the
// barostat's record and the exact record, and the continuation reads both:
// the cell of its step 0 is the first half's last, to the bit.
TEST(PressureControl, FivePlusFiveStepsGiveTheBytesOfTen) {
  using covmd::BarostatScheme;
  using covmd::CellCoupling;
  covmd::BarostatOptions isotropic = options(CellCoupling::isotropic, BarostatScheme::stochastic, 0.0, 20.0, 2.0);
  isotropic.interval = 3;  // moves at steps 3, 6 and 9: the count since the last move is carried
  covmd::BarostatOptions full = options(CellCoupling::full, BarostatScheme::stochastic, 0.0, 20.0, 2.0);
  full.stress[3] = 0.01;  // a shear target, so that the tilts move
  const struct {
    const char* name;
    tools::Configuration config;
    covmd::BarostatOptions o;
  } cases[] = {
      {"orthorhombic, isotropic every 3 steps", argon_bath_fluid(0.0, 0.0, 0.0), isotropic},
      {"tilted, full cell every step", argon_bath_fluid(2.5, -1.5, 1.0), full},
  };
  for (const auto& c : cases) {
    BaroRun whole(argon_input(10), c.config);
    whole.run(c.o);
    BaroRun halves(argon_input(5), c.config);
    halves.run(c.o);
    const std::vector<std::string> first_half = lines_of(halves.dir.read("coord.d"));
    const std::vector<std::string> first_cell = lines_of(halves.dir.read("cell.d"));
    halves.run(c.o);

    EXPECT_EQ(halves.dir.read("coord.d"), whole.dir.read("coord.d")) << c.name;
    const std::vector<std::string> a = lines_of(whole.dir.read("output.d"));
    const std::vector<std::string> b = lines_of(halves.dir.read("output.d"));
    ASSERT_EQ(a.size(), 21u) << c.name;  // header of 10 lines and 11 reports
    ASSERT_EQ(b.size(), 16u) << c.name;
    for (int step = 1; step <= 5; ++step)
      EXPECT_EQ(b[10 + step].substr(6, 38), a[15 + step].substr(6, 38)) << c.name << ", step " << step;
    const std::vector<std::string> x = lines_of(whole.dir.read("cell.d"));
    const std::vector<std::string> y = lines_of(halves.dir.read("cell.d"));
    ASSERT_EQ(x.size(), 13u) << c.name;  // two header lines and 11 reports
    ASSERT_EQ(y.size(), 8u) << c.name;
    for (int step = 1; step <= 5; ++step) EXPECT_EQ(y[2 + step], x[7 + step]) << c.name << ", step " << step;
    // The cell of the continuation's step 0 is the first half's last.
    EXPECT_EQ(y[2].substr(0, 14 + 6 * 13 + 9 * 13), first_cell.back().substr(0, 14 + 6 * 13 + 9 * 13)) << c.name;

    // The two records after the generator state, in their order.
    const auto stream = std::find_if(first_half.begin(), first_half.end(),
                                     [](const std::string& line) { return line.starts_with("barostat_stream "); });
    ASSERT_NE(stream, first_half.end()) << c.name;
    ASSERT_NE(stream + 1, first_half.end());
    EXPECT_EQ(stream[1], "exact values of this configuration:") << c.name;
    EXPECT_NE(x.back(), x[2]) << c.name << ": the cell did not move";
  }
  // The tilts moved in the full cell (the tilt line of coord.d follows the box line).
  const tools::Configuration tilted = argon_bath_fluid(2.5, -1.5, 1.0);
  BaroRun run(argon_input(10), tilted);
  run.run(full);
  EXPECT_NE(sim.tilt[2], tilted.tilt[2]);
  EXPECT_NE(sim.tilt[0], tilted.tilt[0]);
}

// The barostat's stream is its own: a run without it draws the same Langevin
// numbers, and a second half started from a fresh barostat stream (its
// record removed from coord.d) lands elsewhere.
TEST(PressureControl, TheBarostatStreamIsCarriedAndIndependentOfLangevin) {
  const tools::Configuration argon = argon_bath_fluid(0.0, 0.0, 0.0);
  covmd::BarostatOptions o = options(covmd::CellCoupling::isotropic, covmd::BarostatScheme::stochastic, 0.0, 20.0, 2.0);
  o.interval = 3;
  BaroRun with(argon_input(10), argon);
  with.run(o);
  BaroRun without(argon_input(10), argon);
  without.run({});
  const std::vector<std::string> a = lines_of(with.dir.read("coord.d"));
  const std::vector<std::string> c = lines_of(without.dir.read("coord.d"));
  const auto stream = std::find_if(a.begin(), a.end(),
                                   [](const std::string& line) { return line.starts_with("barostat_stream "); });
  ASSERT_NE(stream, a.end());
  EXPECT_EQ(stream[-1], c.back());  // the Langevin generator record
  EXPECT_NE(a[3], c[3]);            // the box line: the cell moved
  EXPECT_FALSE(without.dir.exists("cell.d"));

  BaroRun halves(argon_input(5), argon);
  halves.run(o);
  std::string coord = halves.dir.read("coord.d");
  const std::size_t record = coord.find("barostat_stream");
  ASSERT_NE(record, std::string::npos);
  coord.erase(record, coord.find('\n', record) + 1 - record);
  halves.dir.write("coord.d", coord);
  halves.run(o);
  EXPECT_NE(lines_of(halves.dir.read("coord.d"))[3], a[3]);
}

// cell.d: two header lines, then per report the time, the cell, the volume
// and the pressure, in columns that agree with each other and with coord.d.
TEST(PressureControl, TheCellReportHoldsTheCellAndThePressure) {
  const tools::Configuration argon = argon_bath_fluid(2.5, -1.5, 1.0);
  covmd::BarostatOptions o = options(covmd::CellCoupling::full, covmd::BarostatScheme::stochastic, 0.0, 20.0, 2.0);
  o.interval = 4;
  BaroRun run("10 5 -1 5\n0.2345 0.5 90.0\n1\n" + argon_line, argon);
  run.run(o);
  const std::vector<std::string> lines = lines_of(run.dir.read("cell.d"));
  ASSERT_EQ(lines.size(), 5u);  // steps 0, 5, 10
  EXPECT_TRUE(lines[0].starts_with("# cell of ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("#         time            a")) << lines[1];
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 2; k < lines.size(); ++k) {
    rows.push_back(numbers_of(lines, k, k + 1));
    ASSERT_EQ(rows.back().size(), 24u) << lines[k];
    EXPECT_EQ(lines[k].size(), lines[1].size());
  }
  EXPECT_DOUBLE_EQ(rows[0][0], 0.0);
  EXPECT_DOUBLE_EQ(rows[2][0], 20.0);
  // The last line is the cell of the final coord.d, i.e. the state.
  const std::vector<double>& last = rows.back();
  const double h[3][3] = {{sim.box[0], sim.tilt[0], sim.tilt[1]}, {0.0, sim.box[1], sim.tilt[2]}, {0.0, 0.0, sim.box[2]}};
  for (int j = 0; j < 3; ++j) {
    const double length = std::sqrt(h[0][j] * h[0][j] + h[1][j] * h[1][j] + h[2][j] * h[2][j]);
    EXPECT_NEAR(last[1 + j], length, 1e-6);
    for (int m = 0; m < 3; ++m) EXPECT_NEAR(last[7 + 3 * j + m], h[m][j], 1e-6) << "vector " << j << m;
  }
  // alpha from b and c
  const double cos_alpha = (h[0][1] * h[0][2] + h[1][1] * h[1][2]) / (last[2] * last[3]);
  EXPECT_NEAR(last[4], std::acos(cos_alpha) * 180.0 / M_PI, 1e-4);
  EXPECT_NEAR(last[6], std::acos(h[0][1] / last[2]) * 180.0 / M_PI, 1e-4);  // gamma
  EXPECT_NEAR(last[16], sim.box[0] * sim.box[1] * sim.box[2], 1e-3);
  for (const std::vector<double>& row : rows) {
    EXPECT_NEAR(row[17], (row[18] + row[19] + row[20]) / 3.0, 2e-6);
    EXPECT_NE(row[21], 0.0);  // a shear component of a finite liquid sample
  }
  // The step-0 line holds the pressure of the start, measured on its own.
  BaroRun fresh("0 5 -1 5\n0.2345 0.5 90.0\n1\n" + argon_line, argon);
  fresh.run(o);
  const std::vector<double> start = numbers_of(lines_of(fresh.dir.read("cell.d")), 2, 3);
  BaroRun plain("0 5 -1 5\n0.2345 0.5 90.0\n1\n" + argon_line, argon);
  plain.run({});
  double p[3][3];
  pressure_now(p);
  EXPECT_NEAR(start[17], (p[0][0] + p[1][1] + p[2][2]) / 3.0, 1e-6);
  EXPECT_NEAR(start[23], p[0][1], 1e-6);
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
  covmd::BarostatOptions no_time = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 0.0, 0.3);
  covmd::BarostatOptions no_beta = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, -1.0);
  covmd::BarostatOptions no_interval = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, 0.3);
  no_interval.interval = 0;
  const covmd::BarostatOptions axes = options(CellCoupling::axes, BarostatScheme::stochastic, 0.0, 100.0, 0.3);
  struct Case {
    const char* name;
    covmd::BarostatOptions o;
    std::string coord_tail;  // appended to coord.d
    std::string first_line;  // empty: the message on the barostat's record
  };
  const Case cases[] = {
      {"no coupling time", no_time, "", "*** options.d line 2: 'coupling_time' takes a positive number, not '0'"},
      {"no compressibility", no_beta, "", "*** options.d line 3: 'compressibility' takes a positive number, not '-1'"},
      {"no interval", no_interval, "",
       "*** options.d line 5: 'barostat_interval' takes a whole number of at least 1, not '0'"},
      {"an even stream", axes, "1 2 3 4\nbarostat_stream 12 0\n", ""},
      {"a stream without its count", axes, "1 2 3 4\nbarostat_stream 13\n", ""},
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
    EXPECT_FALSE(run.dir.exists("cell.d")) << c.name << ": created before the set-up passed";
    if (c.first_line.empty()) {
      EXPECT_NE(lines[0].find("coord.d"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("barostat_stream needs an odd whole number below 2^48 and a count of steps"),
                std::string::npos)
          << lines[0];
    } else {
      EXPECT_EQ(lines[0], c.first_line) << c.name;
    }
  }
}

// A cell squeezed below the box check stops the run with the check's
// message, its widths and the step; coord.d then holds, exactly, the state
// before the refused move: the atoms of that step in the last good cell.
TEST(PressureControl, ACellBelowTheBoxCheckStopsWithTheLastGoodConfiguration) {
  using covmd::BarostatScheme;
  using covmd::CellCoupling;
  const tools::Configuration argon = argon_crystal(4, 5.30, 50.0);
  const tools::Configuration tilted = [&] {
    tools::Configuration c = argon;
    c.tilt = {3.0, 0.0, -2.0};
    tools::fold_into_box(c);
    return c;
  }();
  const struct {
    const char* name;
    tools::Configuration config;
    covmd::BarostatOptions o;
    const char* widths;  // how the box check names them
  } cases[] = {
      {"orthorhombic, isotropic", argon, options(CellCoupling::isotropic, BarostatScheme::weak, 10.0, 100.0, 0.5),
       " box lengths"},
      {"tilted, full", tilted, options(CellCoupling::full, BarostatScheme::weak, 10.0, 100.0, 0.5),
       " perpendicular widths"},
  };
  for (const auto& c : cases) {
    BaroRun run("40 10 0 10\n0.2345 0.5 50.0\n1\n" + argon_line, c.config);
    std::vector<std::string> lines;
    try {
      run.run(c.o);
    } catch (const covmd::FatalError& error) {
      lines = error.lines;
    }
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], " *** CHECK_BOX: Periodic box size is too small") << c.name;
    EXPECT_TRUE(lines[1].starts_with(c.widths)) << lines[1];
    std::string all;
    for (const std::string& line : lines) all += line;
    EXPECT_NE(all.find("each must be at least"), std::string::npos) << all;
    const int step = sim.step_index;
    ASSERT_GT(step, 3) << c.name;
    ASSERT_LT(step, 40) << c.name;
    EXPECT_TRUE(lines.back().starts_with(" step " + std::to_string(step) + ": the barostat's new cell"))
        << lines.back();
    EXPECT_FALSE(run.dir.exists("coord.d.tmp"));
    // The state as the failing move found it, and coord.d holding it to the bit.
    std::vector<double> state(sim.position[0] + 1, sim.position[0] + 1 + sim.np);
    const double box[3] = {sim.box[0], sim.box[1], sim.box[2]};
    const double tilt[3] = {sim.tilt[0], sim.tilt[1], sim.tilt[2]};
    const double time = sim.time;
    const std::string coord = run.dir.read("coord.d");
    EXPECT_NE(coord.find("exact values of this configuration:"), std::string::npos) << c.name;
    EXPECT_NE(coord.find("barostat_stream"), std::string::npos) << c.name;
    EXPECT_DOUBLE_EQ(time, step * argon.time_step);
    BaroRun reread("0 10 0 10\n0.2345 0.5 50.0\n1\n" + argon_line, argon);
    reread.dir.write("coord.d", coord);
    reread.run({});
    EXPECT_EQ(sim.time, time) << c.name;
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(sim.box[m], box[m]) << c.name;
      EXPECT_EQ(sim.tilt[m], tilt[m]) << c.name;
    }
    EXPECT_TRUE(std::equal(state.begin(), state.end(), sim.position[0] + 1)) << c.name;
    EXPECT_LT(box[0], 0.999 * c.config.box[0]) << c.name << ": the cell did not shrink before the stop";
  }
}

}  // namespace
