// Deformation at a constant strain rate and cell relaxation in whole runs, in
// this process: the cell follows the rate, the atoms keep their fractional
// coordinates, strain.d holds the stress that the strain derivative of the
// energy gives, the barostat moves only the axes it is left; the relaxed
// cell of diamond against the model's own E(V), at 0 GPa and at a target
// pressure, a sheared start relaxed to zero shear stress, and targets that
// are not hydrostatic.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/periodic.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "driver/run.h"
#include "driver/writers.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "integrate/deformation.h"
#include "integrate/pressure.h"
#include "minimize/cell_relax.h"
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

void set_class(tools::Configuration& c, int atom_class) {
  for (tools::Atom& a : c.atoms) a.atom_class = atom_class;
}

// A run directory; run() runs it in this process with options.d `options`
// and the lines of the barostat options `o`, returning the standard output,
// or the lines of the fatal error when it stops.
struct CellRun {
  RunDirectory dir;
  std::string options;
  CellRun(const std::string& input, const tools::Configuration& c, const std::string& options) : options(options) {
    dir.write("input.d", input);
    tools::write_coord_file(c, dir.path() + "/coord.d");
  }
  std::string run(const covmd::BarostatOptions& o = {}, int threads = 1) const {
    covmd::RunOptions with_barostat;
    with_barostat.barostat = o;
    dir.write("options.d", options + covmd::options_text(with_barostat));
    omp_set_num_threads(threads);
    covmd::testing::WorkingDirectory here(dir.path());
    ::testing::internal::CaptureStdout();
    std::string stopped;
    try {
      covmd::clear_state();
      covmd::run();
    } catch (const covmd::FatalError& error) {
      for (const std::string& line : error.lines) stopped += line + "\n";
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    covmd::close_run_files();
    covmd::deformation.file.close();
    omp_set_num_threads(1);
    return stopped.empty() ? out : "stopped: " + stopped;
  }
};

// The numbers of the rows of strain.d (the header skipped).
std::vector<std::vector<double>> strain_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("#")) continue;
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The cell of the state as h.
covmd::Cell cell_now() { return covmd::current_cell(); }

// Maps the state by mu = I + e (e upper triangular, small).
void strain_state(const double (&e)[3][3]) {
  double de[3][3], minus[3][3], mu[3][3], inverse[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      de[a][b] = e[a][b];
      minus[a][b] = -e[a][b];
    }
  covmd::strain_exponential(de, mu);
  covmd::strain_exponential(minus, inverse);
  covmd::deform(mu, inverse);
}

double energy_now() {
  sim.list_rebuild_flag = 1;
  covmd::model();
  return sim.potential_energy;
}

// The cell follows the rate exactly, the other entries stay as read, every
// atom (all fixed here) keeps its fractional coordinates, and strain.d has a
// row per report step with the strain of the measured cell.
TEST(Deformation, TheCellFollowsTheRateAndTheAtomsTheCell) {
  struct Case {
    const char* name;
    const char* options;
    int row, column;
    bool true_strain;
    double rate;  // 1/ps
  };
  const Case cases[] = {
      {"engineering x", "deform x\nstrain_rate 0.5\n", 0, 0, false, 0.5},
      {"true z, compression", "deform z\nstrain_rate -0.4\nstrain_kind true\n", 2, 2, true, -0.4},
      {"shear xy", "deform xy\nstrain_rate 0.3\n", 0, 1, false, 0.3},
      {"shear yz", "deform yz\nstrain_rate -0.3\nlateral fixed\n", 1, 2, false, -0.3},
  };
  const int steps = 40;
  const double dt = 2.0;
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.30, 4, dt);
  set_class(argon, 2);
  for (const Case& c : cases) {
    CellRun run("40 10 0 40\n0.2345 0.5 10.0\n1\n" + argon_line, argon, c.options);
    const std::string out = run.run();
    ASSERT_EQ(out.find("stopped"), std::string::npos) << c.name << out;
    const covmd::Cell h = cell_now();
    const double l0 = argon.box[c.column];
    const double t = steps * dt * 1e-3;  // ps
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b) {
        double expected = a == b ? argon.box[a] : 0.0;
        if (a == c.row && b == c.column)
          expected = a != b ? c.rate * t * l0 : c.true_strain ? l0 * std::exp(c.rate * t) : l0 * (1.0 + c.rate * t);
        EXPECT_NEAR(h.h[a][b], expected, 1e-12 * l0) << c.name << " h" << a << b;
      }
    // fractional coordinates: r = mu r0 with mu = h h0^-1 (h0 diagonal), up to a lattice vector
    const covmd::TiltedImage cell;
    for (std::size_t k = 0; k < argon.atoms.size(); k += 17) {
      const int i = static_cast<int>(k) + 1;
      double s[3];
      cell.fractional(sim.position[0][i], sim.position[1][i], sim.position[2][i], s);
      for (int m = 0; m < 3; ++m) {
        const double s0 = argon.atoms[k].r[m] / argon.box[m];
        const double gap = s[m] - s0;
        EXPECT_NEAR(gap, std::nearbyint(gap), 1e-12) << c.name << " atom " << i << " axis " << m;
      }
    }
    const std::vector<std::vector<double>> rows = strain_rows(run.dir.read("strain.d"));
    ASSERT_EQ(rows.size(), 5u) << c.name;
    for (const std::vector<double>& row : rows) {
      ASSERT_EQ(row.size(), 9u) << c.name;
      // measured before the step's own increment: the strain of step - 1
      const double tm = std::fmax(row[0] - 1.0, 0.0) * dt * 1e-3;
      const double strain = c.true_strain ? c.rate * tm : c.rate * tm;
      EXPECT_NEAR(row[2], strain, 1e-8) << c.name << " step " << row[0];
    }
  }
}

// The stress of the last row of strain.d against -dU/d(strain) / V at the
// measured cell (atoms at rest and fixed, so the state is the affine one),
// for a stretch and a shear.
TEST(Deformation, TheStressWrittenIsTheStrainDerivativeOfTheEnergy) {
  struct Case {
    const char* name;
    const char* options;
    int row, column, component;  // the strain and its stress column of strain.d (3 + k, xx yy zz yz xz xy)
  };
  const Case cases[] = {
      {"stretch x", "deform x\nstrain_rate 2\n", 0, 0, 0},
      {"shear xz", "deform xz\nstrain_rate 2\n", 0, 2, 4},
  };
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.26, 4, 2.0);
  set_class(argon, 2);
  for (const Case& c : cases) {
    CellRun run("20 20 0 20\n0.2345 0.5 10.0\n1\n" + argon_line, argon, c.options);
    run.run();
    const std::vector<std::vector<double>> rows = strain_rows(run.dir.read("strain.d"));
    ASSERT_EQ(rows.size(), 2u);
    const double measured = rows.back()[3 + c.component];
    // back to the cell of the last measurement: one step's strain undone
    const covmd::Cell h = cell_now();
    double back[3][3] = {};
    const double step_strain = 2e-3 * 2.0;
    if (c.row == c.column)
      back[c.row][c.row] = std::log((1.0 + 19 * step_strain) / (1.0 + 20 * step_strain));
    else
      back[c.row][c.column] = -step_strain;
    (void)h;
    strain_state(back);
    const double eps = 1e-3;
    double plus[3][3] = {}, minus[3][3] = {}, twice_back[3][3] = {};
    plus[c.row][c.column] = eps;
    minus[c.row][c.column] = -2.0 * eps;
    twice_back[c.row][c.column] = eps;
    const double v = covmd::volume(cell_now());
    strain_state(plus);
    const double e_plus = energy_now();
    strain_state(minus);
    const double e_minus = energy_now();
    strain_state(twice_back);
    // sigma = (1/V) dU/d(strain); the shear strain of a tilt step d/h_bb
    const double derivative = (e_plus - e_minus) / (2.0 * eps) / v * covmd::gpa_per_ev_per_a3;
    EXPECT_NEAR(measured, derivative, 2e-3 * std::fabs(derivative) + 1e-4) << c.name;
    EXPECT_GT(std::fabs(derivative), 0.01) << c.name;
  }
}

// Under lateral barostat the weak scheme relaxes the stress of the free axes
// while the deformed one follows the rate; naming axes leaves the rest fixed.
TEST(Deformation, TheBarostatMovesOnlyTheAxesItIsLeft) {
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.26, 4, 2.0);
  set_class(argon, 2);
  covmd::BarostatOptions o;
  o.coupling = covmd::CellCoupling::axes;
  o.scheme = covmd::BarostatScheme::weak;
  o.coupling_time = 100.0;
  o.compressibility = 0.6;
  o.interval = 1;
  struct Case {
    const char* options;
    bool y_free, z_free;
  };
  const Case cases[] = {
      {"deform x\nstrain_rate 0.5\nlateral barostat\n", true, true},
      {"deform x\nstrain_rate 0.5\nlateral barostat z\n", false, true},
  };
  for (const Case& c : cases) {
    CellRun run("200 50 0 200\n0.2345 0.5 10.0\n1\n" + argon_line, argon, c.options);
    const std::string out = run.run(o);
    ASSERT_EQ(out.find("stopped"), std::string::npos) << out;
    EXPECT_NEAR(sim.box[0], argon.box[0] * (1.0 + 0.5 * 200 * 2.0 * 1e-3), 1e-12 * argon.box[0]) << c.options;
    // stretched along x, the free axes contract
    EXPECT_EQ(sim.box[1] < argon.box[1] - 1e-3, c.y_free) << c.options;
    EXPECT_EQ(sim.box[2] < argon.box[2] - 1e-3, c.z_free) << c.options;
    if (!c.y_free) {
      EXPECT_EQ(sim.box[1], argon.box[1]);
    }
  }
}

// A shear with the barostat on the lengths, in a cell large enough for the
// parallel loops: strain.d and coord.d have the bytes of one thread.
TEST(Deformation, EveryThreadCountGivesTheOneThreadBits) {
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.30, 7, 2.0);
  tools::draw_velocities(argon, 50.0, 3);
  set_class(argon, 1);
  covmd::BarostatOptions o;
  o.coupling = covmd::CellCoupling::axes;
  o.coupling_time = 200.0;
  o.compressibility = 0.5;
  o.seed = 5;
  o.interval = 2;
  CellRun run("30 10 -1 30\n0.2345 0.5 50.0\n1\n" + argon_line, argon,
              "deform xy\nstrain_rate 1\nlateral barostat\n");
  std::string reference;
  for (int threads : {1, 2, 3, 8}) {
    const std::string out = run.run(o, threads);
    ASSERT_EQ(out.find("stopped"), std::string::npos) << out;
    const std::string bytes = run.dir.read("strain.d") + run.dir.read("coord.d");
    if (threads == 1) {
      reference = bytes;
      EXPECT_NE(sim.box[1], argon.box[1]) << "the barostat did not move the cell";
      EXPECT_NE(sim.tilt[0], 0.0);
    } else {
      EXPECT_TRUE(bytes == reference) << threads << " threads";
    }
    tools::write_coord_file(argon, run.dir.path() + "/coord.d");
  }
}

// 5 + 5 steps against 10: the continuation takes the reference of the
// deformation from coord.d and writes the bytes of the whole run. coord.d is
// the same file; strain.d's rows after step 0 are the same apart from the
// step column, and output.d's reports apart from the step and time columns
// (both count from the continuation's start). Under lateral barostat the
// first half's coord.d carries the barostat's record, the deformation's and
// the exact record in that order, and the continuation reads all three.
TEST(Deformation, FivePlusFiveStepsGiveTheBytesOfTen) {
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.30, 4, 2.0);
  argon.time = 30.0;  // the deformation starts at a time of its own
  tools::draw_velocities(argon, 50.0, 3);
  set_class(argon, 1);
  covmd::BarostatOptions stochastic;
  stochastic.coupling = covmd::CellCoupling::axes;
  stochastic.coupling_time = 200.0;
  stochastic.compressibility = 0.5;
  stochastic.seed = 5;
  stochastic.interval = 1;
  const struct {
    const char* name;
    const char* options;
    covmd::BarostatOptions barostat;
  } cases[] = {
      {"engineering x, lateral fixed", "deform x\nstrain_rate 1\nlateral fixed\n", {}},
      {"shear xy", "deform xy\nstrain_rate 1\n", {}},
      {"true z, lateral barostat", "deform z\nstrain_rate -1\nstrain_kind true\nlateral barostat\n", stochastic},
  };
  const auto input = [](int steps) { return std::to_string(steps) + " 1 -1 5\n0.2345 0.5 50.0\n1\n" + argon_line; };
  for (const auto& c : cases) {
    CellRun whole(input(10), argon, c.options);
    ASSERT_EQ(whole.run(c.barostat).find("stopped"), std::string::npos) << c.name;
    CellRun halves(input(5), argon, c.options);
    ASSERT_EQ(halves.run(c.barostat).find("stopped"), std::string::npos) << c.name;
    double reference[3][3];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) reference[a][b] = covmd::deformation.start[a][b];
    const std::vector<std::string> first_half = lines_of(halves.dir.read("coord.d"));
    ASSERT_EQ(halves.run(c.barostat).find("stopped"), std::string::npos) << c.name;

    EXPECT_TRUE(halves.dir.read("coord.d") == whole.dir.read("coord.d")) << c.name;
    EXPECT_EQ(covmd::deformation.start_time, argon.time) << c.name;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) EXPECT_EQ(covmd::deformation.start[a][b], reference[a][b]) << c.name;
    const std::vector<std::string> x = lines_of(whole.dir.read("strain.d"));
    const std::vector<std::string> y = lines_of(halves.dir.read("strain.d"));
    ASSERT_EQ(x.size(), 12u) << c.name;  // header and 11 rows
    ASSERT_EQ(y.size(), 7u) << c.name;
    for (int step = 1; step <= 5; ++step) EXPECT_EQ(y[1 + step].substr(9), x[6 + step].substr(9)) << c.name;
    const std::vector<std::string> a = lines_of(whole.dir.read("output.d"));
    const std::vector<std::string> b = lines_of(halves.dir.read("output.d"));
    ASSERT_EQ(a.size(), 21u) << c.name;  // header of 10 lines and 11 reports
    ASSERT_EQ(b.size(), 16u) << c.name;
    for (int step = 1; step <= 5; ++step)
      EXPECT_EQ(b[10 + step].substr(6, 38), a[15 + step].substr(6, 38)) << c.name << ", step " << step;

    // The records after the generator state, in their order.
    const auto record = std::find_if(first_half.begin(), first_half.end(), [](const std::string& line) {
      return line.starts_with(covmd::reference_keyword);
    });
    ASSERT_NE(record, first_half.end()) << c.name;
    ASSERT_NE(record + 1, first_half.end()) << c.name;
    EXPECT_EQ(record[1], covmd::exact_record_marker) << c.name;
    EXPECT_EQ(record[-1].starts_with("barostat_stream "), c.barostat.coupling != covmd::CellCoupling::off) << c.name;
  }
}

// The reference line of a first half's coord.d: without it the continuation
// starts a new deformation from the time and cell it reads; a malformed one
// stops the run.
TEST(Deformation, TheContinuationTakesTheReferenceOnlyFromItsRecord) {
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.30, 4, 2.0);
  tools::draw_velocities(argon, 50.0, 3);
  set_class(argon, 1);
  const std::string input = "5 1 -1 5\n0.2345 0.5 50.0\n1\n" + argon_line;
  const struct {
    const char* name;
    const char* replacement;  // of the reference line; empty removes it
    const char* message;      // of the stop, or empty
  } cases[] = {
      {"no record: a new deformation", "", ""},
      {"too few words", "deformation_reference 1 2", "deformation_reference needs fourteen whole numbers"},
      {"a word that is not a number",
       "deformation_reference 0 0 0 1077805056 0 1077805056 0 1077805056 0 0 0 0 0 x",
       "deformation_reference needs fourteen whole numbers"},
      {"a length of zero", "deformation_reference 0 0 0 0 0 1077805056 0 1077805056 0 0 0 0 0 0",
       "positive lengths"},
  };
  for (const auto& c : cases) {
    CellRun run(input, argon, "deform x\nstrain_rate 1\n");
    ASSERT_EQ(run.run().find("stopped"), std::string::npos) << c.name;
    const double end_time = sim.time;
    std::string edited;
    for (const std::string& line : lines_of(run.dir.read("coord.d"))) {
      if (line.starts_with(covmd::reference_keyword)) {
        if (std::string(c.replacement).empty()) continue;
        edited += std::string(c.replacement) + "\n";
      } else {
        edited += line + "\n";
      }
    }
    run.dir.write("coord.d", edited);
    const covmd::Cell read = cell_now();
    const std::string out = run.run();
    if (std::string(c.message).empty()) {
      ASSERT_EQ(out.find("stopped"), std::string::npos) << c.name << out;
      EXPECT_EQ(covmd::deformation.start_time, end_time) << c.name;
      EXPECT_EQ(covmd::deformation.start[0][0], read.h[0][0]) << c.name;
      EXPECT_EQ(strain_rows(run.dir.read("strain.d")).front()[2], 0.0) << c.name;
    } else {
      EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
  }
}

// Faults of the options against the run, and a cell compressed below the
// box check, which stops with the check's message and the step.
TEST(Deformation, FaultsStopTheRunWithAMessage) {
  tools::Configuration argon = crystal(tools::Lattice::fcc, 18, 5.26, 4, 2.0);
  set_class(argon, 2);
  struct Case {
    const char* name;
    std::string input;
    const char* options;
    bool barostat;
    const char* message;
  };
  const std::string dynamics = "400 100 0 400\n0.2345 0.5 10.0\n1\n" + argon_line;
  const Case cases[] = {
      {"deform in a minimisation", "1 1 6 1\n0.2345 0.5 10.0\n1\n" + argon_line, "deform x\nstrain_rate 1\n", false,
       "deform needs a run mode that moves atoms"},
      {"true strain of a shear", dynamics, "deform xy\nstrain_rate 1\nstrain_kind true\n", false,
       "strain_kind true is for an axis"},
      {"rate without deform", dynamics, "strain_rate 1\n", false, "need the keyword deform"},
      {"lateral barostat without one", dynamics, "deform x\nstrain_rate 1\nlateral barostat\n", false,
       "lateral barostat needs pressure control"},
      {"barostat with lateral fixed", dynamics, "deform x\nstrain_rate 1\n", true, "needs lateral barostat"},
      {"lateral barostat on the deformed axis", dynamics, "deform x\nstrain_rate 1\nlateral barostat x\n", true,
       "names the deformed axis"},
      {"relax_cell in dynamics", dynamics, "relax_cell isotropic\n", false, "relax_cell needs run mode 6"},
      {"engineering strain to zero", dynamics, "deform x\nstrain_rate -2\n", false, "to zero length"},
      {"compressed below the box check", dynamics, "deform y\nstrain_rate -1\nstrain_kind true\n", false,
       "CHECK_BOX"},
  };
  covmd::BarostatOptions o;
  o.coupling = covmd::CellCoupling::axes;
  o.scheme = covmd::BarostatScheme::weak;
  o.interval = 1;
  for (const Case& c : cases) {
    CellRun run(c.input, argon, c.options);
    const std::string coord = run.dir.read("coord.d");
    const std::string out = run.run(c.barostat ? o : covmd::BarostatOptions{});
    EXPECT_TRUE(out.starts_with("stopped: ")) << c.name << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    if (std::string(c.name) == "compressed below the box check") {
      // coord.d holds the last cell that passed, exactly: a continued run starts there
      EXPECT_NE(out.find("of the deformation, strain"), std::string::npos) << out;
      EXPECT_TRUE(run.dir.exists("strain.d"));
      const std::vector<std::string> kept = lines_of(run.dir.read("coord.d"));
      ASSERT_GT(kept.size(), 4u);
      std::istringstream box(kept[3]);
      double lengths[3] = {};
      box >> lengths[0] >> lengths[1] >> lengths[2];
      EXPECT_EQ(lengths[0], argon.box[0]);
      EXPECT_LT(lengths[1], 0.9 * argon.box[1]);  // near the 18 A the check of this cut-off asks
      EXPECT_NE(run.dir.read("coord.d").find(covmd::exact_record_marker), std::string::npos);
    } else {
      EXPECT_EQ(run.dir.read("coord.d"), coord) << c.name;
      EXPECT_FALSE(run.dir.exists("strain.d")) << c.name;
    }
  }
}

// The static energy of the perfect crystal `perfect` (built with lattice
// constant a_built) scaled to lattice constant a, in the state of the last run.
double crystal_energy(const tools::Configuration& perfect, double a_built, double a) {
  const double scale = a / a_built;
  for (int m = 0; m < 3; ++m) {
    sim.box[m] = perfect.box[m] * scale;
    sim.tilt[m] = 0.0;
  }
  for (int i = 1; i <= sim.np; ++i)
    for (int m = 0; m < 3; ++m) sim.position[m][i] = perfect.atoms[i - 1].r[m] * scale;
  return energy_now();
}

// Diamond relaxed from strained and sheared cells: the lattice constant where
// the model's own E(a) has its minimum (at 0 GPa) or the slope of the target
// pressure, -dE/dV = P, from central differences of h = 0.01 A (whose error
// shifts the lattice constant by some 3e-5 A); the shear stress relaxed away;
// targets that are not hydrostatic met by the pressure tensor of a fresh
// evaluation.
TEST(CellRelaxation, DiamondEndsAtTheLatticeOfItsEnergyCurve) {
  struct Case {
    const char* name;
    const char* options;
    double strain[3];
    double tilt_xy;
    double pressure;  // GPa
  };
  const Case cases[] = {
      {"isotropic from a compressed cell", "relax_cell isotropic\n", {0.97, 0.97, 0.97}, 0.0, 0.0},
      {"axes from three strains", "relax_cell axes 0\n", {0.98, 1.0, 1.03}, 0.0, 0.0},
      {"isotropic at 50 GPa", "relax_cell isotropic 50\n", {1.0, 1.0, 1.0}, 0.0, 50.0},
      {"full from a sheared cell", "relax_cell full 0 0 0 0 0 0\n", {1.01, 0.99, 1.0}, 0.25, 0.0},
  };
  // A target that is not hydrostatic: the static pressure tensor of a fresh
  // evaluation at the end against it, on each relaxed component.
  struct Target {
    const char* name;
    const char* options;
    double tilt_xy;
    double p0[6];  // GPa, xx yy zz yz xz xy
    int relaxed;   // components compared: 3 (axes) or 6 (full)
  };
  const Target targets[] = {
      {"axes under uniaxial compression", "relax_cell axes 20 0 0 0 0 0\n", 0.0, {20, 0, 0, 0, 0, 0}, 3},
      {"full under a shear stress", "relax_cell full 5 5 5 0 0 -3\n", 0.3, {5, 5, 5, 0, 0, -3}, 6},
  };
  const int cells = 2;
  const double a_built = 3.566;
  const tools::Configuration perfect = crystal(tools::Lattice::diamond, 6, a_built, cells, 0.2);
  for (const Case& c : cases) {
    tools::Configuration start = perfect;
    for (int m = 0; m < 3; ++m) start.box[m] *= c.strain[m];
    for (tools::Atom& a : start.atoms) {
      for (int m = 0; m < 3; ++m) a.r[m] *= c.strain[m];
      a.r[0] += c.tilt_xy * a.r[1] / start.box[1];
    }
    start.tilt = {c.tilt_xy, 0.0, 0.0};
    CellRun run("1 1 6 1\n0.2345 0.3 300.0\n1\n", start, c.options);
    const std::string out = run.run();
    ASSERT_EQ(out.find("stopped"), std::string::npos) << c.name << out;
    const covmd::CellRelaxResult r = covmd::cell_relax_result;
    EXPECT_TRUE(r.converged) << c.name << out;
    EXPECT_LE(r.largest_force, covmd::relax_force_tolerance) << c.name;
    EXPECT_LE(r.largest_stress_difference, covmd::relax_stress_tolerance) << c.name;
    EXPECT_NE(out.find("cell relaxed: lengths"), std::string::npos) << c.name;
    // the cell of the same lattice: cubic, untilted
    const covmd::Cell h = cell_now();
    const double relaxed = h.h[0][0] / cells;
    for (int m = 1; m < 3; ++m) EXPECT_NEAR(h.h[m][m] / cells, relaxed, 1e-5) << c.name << " axis " << m;
    for (double t : {h.h[0][1], h.h[0][2], h.h[1][2]}) EXPECT_NEAR(t, 0.0, 1e-4) << c.name;
    // the energy curve of the perfect crystal around the relaxed constant
    const double step = 0.01;
    const double e_minus = crystal_energy(perfect, a_built, relaxed - step);
    const double e_zero = crystal_energy(perfect, a_built, relaxed);
    const double e_plus = crystal_energy(perfect, a_built, relaxed + step);
    const double slope = (e_plus - e_minus) / (2.0 * step);                // dE/da
    const double curvature = (e_plus - 2.0 * e_zero + e_minus) / (step * step);
    const double v = std::pow(relaxed * cells, 3);
    const double pressure = -slope / (3.0 * v / relaxed) * covmd::gpa_per_ev_per_a3;  // -dE/dV
    if (c.pressure == 0.0) {
      EXPECT_NEAR(relaxed, relaxed - slope / curvature, 2e-4) << c.name;
    }
    EXPECT_NEAR(pressure, c.pressure, 0.05) << c.name;
  }
  for (const Target& c : targets) {
    tools::Configuration start = perfect;
    for (tools::Atom& a : start.atoms) a.r[0] += c.tilt_xy * a.r[1] / start.box[1];
    start.tilt = {c.tilt_xy, 0.0, 0.0};
    CellRun run("1 1 6 1\n0.2345 0.3 300.0\n1\n", start, c.options);
    const std::string out = run.run();
    ASSERT_EQ(out.find("stopped"), std::string::npos) << c.name << out;
    EXPECT_TRUE(covmd::cell_relax_result.converged) << c.name << out;
    covmd::tally.virial_on = true;
    energy_now();
    covmd::tally.virial_on = false;
    const double v = covmd::volume(cell_now());
    const int row[6] = {0, 1, 2, 1, 0, 0};
    const int column[6] = {0, 1, 2, 2, 2, 1};
    for (int k = 0; k < c.relaxed; ++k) {
      const double w = covmd::tally.virial[row[k]][column[k]] + covmd::tally.virial[column[k]][row[k]];
      EXPECT_NEAR(0.5 * w / v * covmd::gpa_per_ev_per_a3, c.p0[k], covmd::relax_stress_tolerance) << c.name << " " << k;
    }
  }
}

}  // namespace
