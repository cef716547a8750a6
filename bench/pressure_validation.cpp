// covmd_pressure_validation: the long checks of pressure control, with the
// spline data of md/Spline, in runs of this process (make validate).
//
//   static     E(V) of perfect diamond (512 atoms): a polynomial fit gives the
//              static lattice constant, P(V) = -dE/dV and B(V) = V d2E/dV2
//   diamond    NPT at 300 K and 0 GPa (Langevin, isotropic stochastic cell
//              rescaling): the mean lattice constant, and <dV^2> against
//              kT V / B with B from the fit at the mean volume
//   weak       the same with the weak-coupling scheme, which must fail it
//   argon      the Lennard-Jones liquid (epsilon 120 K, sigma 3.4 A, 500
//              atoms) at 90 K and 1 bar: its density rho sigma^3
//   50 GPa     diamond held at 50 GPa and 300 K: the mean volume against the
//              volume where the static P(V) is 50 GPa
//
// The step loop is the program's (cpred, model, thermos, ccorr, barostat),
// sampled after every move of the cell. Arguments select checks by name;
// "--markdown FILE" also writes the table of results to FILE; "--scale F"
// multiplies every number of steps by F (a quick look: the figures are then
// of shorter runs than the table of the documentation).
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "driver/run.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "integrate/gear.h"
#include "integrate/pressure.h"
#include "integrate/thermostats.h"
#include "tools/build/builders.h"
#include "tools/common/configuration.h"

namespace covmd::validation {
namespace {

namespace fs = std::filesystem;

// A run directory beside a copy of md/Spline, as ../md/Spline resolves.
class Scratch {
 public:
  Scratch() {
    root_ = fs::temp_directory_path() / ("covmd_pressure_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "md");
    fs::copy(fs::path(COVMD_SOURCE_DIR) / "md" / "Spline", root_ / "md" / "Spline", fs::copy_options::recursive);
    fs::create_directories(root_ / "run");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path run() const { return root_ / "run"; }

 private:
  fs::path root_;
};

class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Standard output of the program's set-up and reports, silenced.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

const char* argon_line = "18 39.948 120.0 3.4\n";

double step_scale = 1.0;
int scaled(int steps) { return static_cast<int>(steps * step_scale); }

// Runs `steps` steps of the configuration with these input lines and options,
// calling sample() after every step from step `first_sample` on.
void run_steps(const Scratch& scratch, const std::string& input, const tools::Configuration& c,
               const BarostatOptions& o, int steps, int first_sample, const std::function<void()>& sample) {
  {
    std::ofstream(scratch.run() / "input.d") << input;
  }
  tools::write_coord_file(c, (scratch.run() / "coord.d").string());
  RunOptions options;
  options.barostat = o;
  {
    std::ofstream(scratch.run() / options_file_name) << options_text(options);
  }
  InDirectory here(scratch.run());
  Quiet quiet;
  clear_state();
  set_up();
  start_dynamics();
  for (sim.step_index = 1; sim.step_index <= steps; ++sim.step_index) {
    cpred();
    model();
    thermos();
    ccorr();
    barostat();
    if (sim.step_index >= first_sample && barostat_state.since_move == 0) sample();
  }
  close_run_files();
}

// Least-squares polynomial of degree `degree` in x through (x, y).
std::vector<double> fit(const std::vector<double>& x, const std::vector<double>& y, int degree) {
  const int n = degree + 1;
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (std::size_t k = 0; k < x.size(); ++k) {
    std::vector<double> powers(2 * n, 1.0);
    for (int p = 1; p < 2 * n; ++p) powers[p] = powers[p - 1] * x[k];
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i][j] += powers[i + j];
      a[i][n] += powers[i] * y[k];
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int r = i + 1; r < n; ++r) {
      const double f = a[r][i] / a[i][i];
      for (int j = i; j <= n; ++j) a[r][j] -= f * a[i][j];
    }
  }
  std::vector<double> c(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = a[i][n];
    for (int j = i + 1; j < n; ++j) s -= a[i][j] * c[j];
    c[i] = s / a[i][i];
  }
  return c;
}

// E(V) of the fit, in x = V / v_ref - 1, and its derivatives in V.
struct EnergyCurve {
  double v_ref = 0.0;
  std::vector<double> c;
  double derivative(double v, int order) const {
    const double x = v / v_ref - 1.0;
    double s = 0.0;
    for (std::size_t p = order; p < c.size(); ++p) {
      double term = c[p];
      for (int k = 0; k < order; ++k) term *= static_cast<double>(p - k);
      s += term * std::pow(x, static_cast<double>(p - order));
    }
    return s / std::pow(v_ref, order);
  }
  double pressure(double v) const { return -derivative(v, 1) * gpa_per_ev_per_a3; }  // GPa
  double bulk_modulus(double v) const { return v * derivative(v, 2) * gpa_per_ev_per_a3; }
  // The volume at which the static pressure is p, by bisection in [low, high].
  double volume_at(double p, double low, double high) const {
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (low + high);
      (pressure(mid) > p ? low : high) = mid;
    }
    return 0.5 * (low + high);
  }
};

struct Table {
  std::vector<std::array<std::string, 3>> rows;  // quantity, value, reference
  void add(const std::string& q, const std::string& v, const std::string& r) {
    rows.push_back({q, v, r});
    std::printf("%-58s %-26s %s\n", q.c_str(), v.c_str(), r.c_str());
    std::fflush(stdout);
  }
};

std::string fmt(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

constexpr int cells = 4;  // 4 x 4 x 4 cubic cells: 512 atoms
const std::string diamond_input = "STEPS 1000 -1 100000000\n0.2345 0.3 300.0\n1\n";

std::string with_steps(std::string input, int steps) {
  input.replace(input.find("STEPS"), 5, std::to_string(steps));
  return input;
}

EnergyCurve static_curve(const Scratch& scratch, Table& table) {
  std::vector<double> v, e, p_virial;
  for (double a = 3.36; a <= 3.70 + 1e-9; a += 0.01) {
    tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 6, a, cells, cells, cells, 0.0);
    c.time_step = 0.5;
    run_steps(scratch, "0 1 0 1\n0.2345 0.3 300.0\n1\n", c, {}, 0, 1, [] {});
    v.push_back(c.box[0] * c.box[1] * c.box[2]);
    e.push_back(sim.potential_energy);
  }
  EnergyCurve curve;
  curve.v_ref = v[v.size() / 2];
  std::vector<double> x;
  for (double vk : v) x.push_back(vk / curve.v_ref - 1.0);
  curve.c = fit(x, e, 6);
  double worst = 0.0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    double s = 0.0;
    for (std::size_t p = 0; p < curve.c.size(); ++p) s += curve.c[p] * std::pow(x[k], static_cast<double>(p));
    worst = std::fmax(worst, std::fabs(s - e[k]) / (cells * cells * cells * 8));
  }
  const double v0 = curve.volume_at(0.0, v.front(), v.back());
  table.add("static E(V) fit: largest residual per atom (eV)", fmt("%.2e", worst), "31 volumes, a = 3.36-3.70 A");
  table.add("static lattice constant a0 (A)", fmt("%.4f", std::cbrt(v0 / (cells * cells * cells))), "");
  table.add("static bulk modulus B(V0) (GPa)", fmt("%.1f", curve.bulk_modulus(v0)), "");
  return curve;
}

struct VolumeStats {
  double mean_v = 0.0, variance = 0.0, mean_a = 0.0, block_error = 0.0, mean_p = 0.0;
  long samples = 0;
};

// Mean and variance of V (and of the lattice constant), with the standard
// error of the variance from 10 blocks.
VolumeStats volume_run(const Scratch& scratch, const std::string& input, const tools::Configuration& c,
                       const BarostatOptions& o, int steps, int first_sample, int atoms_per_cell_volume) {
  std::vector<double> vs, ps;
  run_steps(scratch, input, c, o, steps, first_sample, [&] {
    vs.push_back(sim.box[0] * sim.box[1] * sim.box[2]);
    ps.push_back((barostat_state.pressure[0][0] + barostat_state.pressure[1][1] + barostat_state.pressure[2][2]) / 3.0 *
                 gpa_per_ev_per_a3);
  });
  VolumeStats s;
  s.samples = static_cast<long>(vs.size());
  for (std::size_t k = 0; k < vs.size(); ++k) {
    s.mean_v += vs[k];
    s.mean_a += std::cbrt(vs[k] / atoms_per_cell_volume);
    s.mean_p += ps[k];
  }
  s.mean_v /= s.samples;
  s.mean_a /= s.samples;
  s.mean_p /= s.samples;
  for (double v : vs) s.variance += (v - s.mean_v) * (v - s.mean_v);
  s.variance /= s.samples;
  const int blocks = 10;
  const std::size_t size = vs.size() / blocks;
  std::vector<double> block_var;
  for (int b = 0; b < blocks; ++b) {
    double m = 0.0, q = 0.0;
    for (std::size_t k = b * size; k < (b + 1) * size; ++k) m += vs[k];
    m /= size;
    for (std::size_t k = b * size; k < (b + 1) * size; ++k) q += (vs[k] - m) * (vs[k] - m);
    block_var.push_back(q / size);
  }
  double mb = 0.0, sb = 0.0;
  for (double x : block_var) mb += x / blocks;
  for (double x : block_var) sb += (x - mb) * (x - mb);
  s.block_error = std::sqrt(sb / (blocks - 1) / blocks);
  return s;
}

tools::Configuration thermal_diamond(double a, double temperature) {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, 6, a, cells, cells, cells, 0.0);
  c.time_step = 0.5;
  tools::draw_velocities(c, temperature, 17);
  for (tools::Atom& atom : c.atoms) atom.atom_class = 1;
  return c;
}

BarostatOptions isotropic(BarostatScheme scheme, double pressure, double tau, double beta, std::uint64_t seed) {
  BarostatOptions o;
  o.coupling = CellCoupling::isotropic;
  o.scheme = scheme;
  for (int k = 0; k < 3; ++k) o.stress[k] = pressure;
  o.coupling_time = tau;
  o.compressibility = beta;
  o.seed = seed;
  o.interval = 1;
  return o;
}

void fluctuation_check(const Scratch& scratch, const EnergyCurve& curve, BarostatScheme scheme, int steps,
                       Table& table) {
  const char* name = scheme == BarostatScheme::stochastic ? "stochastic" : "weak";
  const double v0 = curve.volume_at(0.0, 1000.0, 4000.0);
  const double a0 = std::cbrt(v0 / (cells * cells * cells));
  const BarostatOptions o = isotropic(scheme, 0.0, 100.0, 1.0 / curve.bulk_modulus(v0), 23);
  const VolumeStats s =
      volume_run(scratch, with_steps(diamond_input, steps), thermal_diamond(a0, 300.0), o, steps, scaled(20000), cells * cells * cells);
  const double kT = 300.0 / 11605.0;
  const double b = curve.bulk_modulus(s.mean_v) / gpa_per_ev_per_a3;
  const double expected = kT * s.mean_v / b;
  const std::string run = std::string("diamond 512, 300 K, 0 GPa, ") + name + ": ";
  table.add(run + "mean lattice constant (A)", fmt("%.5f", s.mean_a), "static a0 " + fmt("%.5f", a0));
  table.add(run + "mean pressure (GPa)", fmt("%.3f", s.mean_p), "target 0");
  table.add(run + "<dV^2> / (kT V / B)", fmt("%.3f", s.variance / expected) + " +- " + fmt("%.3f", s.block_error / expected),
            "1 within 0.15; kT V / B = " + fmt("%.3f", expected) + " A^6");
  table.add(run + "samples (one per step)", fmt("%.0f", static_cast<double>(s.samples)),
            "after " + std::to_string(scaled(20000)) + " steps; dt 0.5 fs, tau 100 fs");
}

// The configuration the state holds now, as the tools take it.
tools::Configuration current(tools::Configuration c) {
  for (int m = 0; m < 3; ++m) c.box[m] = sim.box[m];
  for (int i = 1; i <= sim.np; ++i)
    for (int m = 0; m < 3; ++m) {
      c.atoms[i - 1].r[m] = sim.position[m][i];
      c.atoms[i - 1].v[m] = sim.deriv1[m][i] / sim.time_step;
    }
  return c;
}

void argon_check(const Scratch& scratch, Table& table) {
  const int n = 500;
  const double sigma = 3.4;
  const double side = std::cbrt(n * sigma * sigma * sigma / 0.80);
  tools::Configuration c = tools::build_fluid(18, n, side, 3.0, 31);
  c.time_step = 1.0;
  tools::draw_velocities(c, 90.0, 32);
  for (tools::Atom& atom : c.atoms) atom.atom_class = 1;
  // The random placement has close pairs: a first stretch at 1 fs and
  // constant volume takes them apart.
  const std::string start = "3000 1000 -1 100000000\n0.2345 0.5 90.0\n1\n" + std::string(argon_line);
  run_steps(scratch, start, c, {}, 3000, 3001, [] {});
  c = current(c);
  // the Langevin friction of 0.15/fs wants dt well below its inverse
  c.time_step = 2.0;
  const int steps = scaled(200000);
  const std::string input = std::to_string(steps) + " 1000 -1 100000000\n0.2345 0.5 90.0\n1\n" + argon_line;
  const BarostatOptions o = isotropic(BarostatScheme::stochastic, 1e-4, 2000.0, 2.0, 41);
  const VolumeStats s = volume_run(scratch, input, c, o, steps, scaled(50000), n);
  table.add("argon liquid 500, 90 K, 1 bar: rho sigma^3", fmt("%.4f", n * std::pow(sigma, 3) / s.mean_v),
            "full LJ at T* = 0.75, P* = 0: 0.82-0.83; triple point T* = 0.69: 0.845");
  table.add("argon liquid: mean pressure (GPa)", fmt("%.5f", s.mean_p), "target 0.0001");
  table.add("argon liquid: samples (one per step)", fmt("%.0f", static_cast<double>(s.samples)),
            "after " + std::to_string(scaled(50000)) + " steps; dt 2 fs, tau 2000 fs");
}

void compressed_check(const Scratch& scratch, const EnergyCurve& curve, Table& table) {
  const double v50 = curve.volume_at(50.0, 1000.0, 4000.0);
  const double a50 = std::cbrt(v50 / (cells * cells * cells));
  const int steps = scaled(200000);
  const BarostatOptions o = isotropic(BarostatScheme::stochastic, 50.0, 100.0, 1.0 / curve.bulk_modulus(v50), 29);
  const VolumeStats s =
      volume_run(scratch, with_steps(diamond_input, steps), thermal_diamond(a50, 300.0), o, steps, scaled(20000), cells * cells * cells);
  table.add("diamond 512 at 50 GPa, 300 K: mean volume per atom (A^3)", fmt("%.4f", s.mean_v / 512),
            "static V(50 GPa) " + fmt("%.4f", v50 / 512));
  table.add("diamond at 50 GPa: static P(<V>) (GPa)", fmt("%.2f", curve.pressure(s.mean_v)),
            "50 less the thermal pressure");
  table.add("diamond at 50 GPa: mean pressure of the run (GPa)", fmt("%.3f", s.mean_p), "target 50");
}

int run_checks(int argc, char** argv) {
  std::vector<std::string> selected;
  std::string markdown;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--markdown" && k + 1 < argc)
      markdown = argv[++k];
    else if (a == "--scale" && k + 1 < argc)
      step_scale = std::stod(argv[++k]);
    else
      selected.push_back(a);
  }
  const auto wanted = [&](const char* name) {
    if (selected.empty()) return true;
    for (const std::string& s : selected)
      if (s == name) return true;
    return false;
  };
  std::printf("covmd_pressure_validation on %d threads\n", omp_get_max_threads());
  const Scratch scratch;
  Table table;
  const EnergyCurve curve = static_curve(scratch, table);
  if (wanted("diamond")) fluctuation_check(scratch, curve, BarostatScheme::stochastic, scaled(1000000), table);
  if (wanted("weak")) fluctuation_check(scratch, curve, BarostatScheme::weak, scaled(100000), table);
  if (wanted("argon")) argon_check(scratch, table);
  if (wanted("compressed")) compressed_check(scratch, curve, table);
  if (!markdown.empty()) {
    std::ofstream out(markdown);
    out << "<!-- written by make validate (bench/pressure_validation.cpp); do not edit -->\n";
    out << "| check | result | reference |\n|---|---|---|\n";
    for (const auto& r : table.rows) out << "| " << r[0] << " | " << r[1] << " | " << r[2] << " |\n";
  }
  return 0;
}

}  // namespace
}  // namespace covmd::validation

int main(int argc, char** argv) { return covmd::validation::run_checks(argc, argv); }
