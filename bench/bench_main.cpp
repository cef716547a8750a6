// covmd_bench: cost of the energy models and of a full step on the canonical
// systems, one line per system, then the scaling from ~500 to ~7000 atoms,
// then the MD step of the ~7000-atom systems on more threads, then two
// reference loops of no shared work on as many threads. Every line
// names its thread count.
//
// Per system:
//   force         `model` with the lists kept (list_rebuild_flag 2), per
//                 atom; minimum over the timing blocks
//   MD step       cpred, model, thermos, ccorr of a constant-energy run from
//                 thermal velocities, per atom; includes the list rebuilds the
//                 skin test asks for; median over the blocks
// All after 50 steps of that run, on a thermal configuration.
//   list rebuild  `model` with a rebuild minus `model` without, with the cell
//                 search; minima, the two (and the force figure) timed in
//                 alternating blocks
//   cell/all-pairs  that rebuild time over the same with the all-pairs scan,
//                 in the same alternation
// Then, for diamond 512 (argument "api" alone selects it), one energy+force
// evaluation through the engine API against the program's `model` with the
// lists kept, with the thread count.
// On more threads (2, 4, 8 and all: those up to the number OpenMP would use,
// omp_get_max_threads(), so OMP_NUM_THREADS caps them):
//   MD step       as above, with the one-thread MD step timed alongside it in
//                 alternating blocks; speed-up over that one-thread figure,
//                 efficiency = speed-up over the thread count
//   force         (one rank) the force evaluation with the lists kept, with
//                 the one-thread figure alongside it; minima
// Then (argument "pressure" alone selects it) for diamond 6912 and argon
// 6912 on 1, 4 and 8 threads:
//   pressure control  the MD step with isotropic stochastic cell rescaling
//                 every step and every default interval (10) of steps (the virial summed in the
//                 force evaluations before a move, the cell and the atoms
//                 rescaled) against the plain step, timed in alternating
//                 blocks along one trajectory; minima
// --large: diamond 6912 and 110,592 atoms (24 x 24 x 24 cells) on one thread
// and on the thread counts of the scaling lines, with the cost per atom-step
// of the large over the small one, the peak resident memory of the process
// and, on more threads, the speed-up and efficiency of the large one; needs a
// build with npmax of at least 110,592 (make bench builds one).
// The bond-order systems use neutral spline files (no correction terms), as
// a run with the neutral data of md/Spline-neutral does. When the tight-binding
// benchmark was built, its lines follow.
#include <omp.h>
#include <sys/resource.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/engine.h"
#include "bench/bench_support.h"
#include "bench/neutral_run.h"
#include "bench/reference_loops.h"
#include "bondorder/params.h"
#include "core/cell_search.h"
#include "core/common_n.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/tally.h"
#include "core/team.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "tools/build/builders.h"

namespace covmd::bench {
namespace {

struct System {
  std::string name;
  tools::Configuration config;
  RunSettings settings;
};

// All-trans polyethylene in its orthorhombic crystal: chains along z, two per
// cell (setting angles +-42 degrees), C-C 1.54 A, C-H 1.09 A, H-C-H 109.5
// degrees; 12 atoms per cell.
tools::Configuration polyethylene(int na, int nb, int nc) {
  const double a = 7.417, b = 4.945, c = 2.547;
  const double half_width = 0.5 * std::sqrt(1.54 * 1.54 - (c / 2.0) * (c / 2.0));
  const double ch = 1.09;
  const double h_along = ch * std::cos(54.75 * M_PI / 180.0);
  const double h_across = ch * std::sin(54.75 * M_PI / 180.0);
  tools::Configuration conf;
  conf.box = {na * a, nb * b, nc * c};
  const double chains[2][3] = {{0.0, 0.0, 42.0}, {a / 2.0, b / 2.0, -42.0}};
  for (int ia = 0; ia < na; ++ia)
    for (int ib = 0; ib < nb; ++ib)
      for (int ic = 0; ic < nc; ++ic)
        for (const auto& chain : chains) {
          const double phi = chain[2] * M_PI / 180.0;
          const double u[2] = {std::cos(phi), std::sin(phi)};    // in the zigzag plane
          const double n[2] = {-std::sin(phi), std::cos(phi)};   // across it
          for (int k = 0; k < 2; ++k) {
            const double side = k == 0 ? 1.0 : -1.0;
            const double x = ia * a + chain[0] + side * half_width * u[0];
            const double y = ib * b + chain[1] + side * half_width * u[1];
            const double z = (ic + 0.5 * k) * c;
            conf.atoms.push_back({6, {x, y, z}, 0, {}});
            for (double s : {1.0, -1.0})
              conf.atoms.push_back({1,
                                    {x + side * h_along * u[0] + s * h_across * n[0],
                                     y + side * h_along * u[1] + s * h_across * n[1], z},
                                    0,
                                    {}});
          }
        }
  for (tools::Atom& atom : conf.atoms)
    for (int m = 0; m < 3; ++m) atom.r[m] += 0.01 - conf.box[m] / 2.0;
  tools::fold_into_box(conf);
  return conf;
}

System crystal(const std::string& name, int z, double a, std::array<int, 3> n, const RunSettings& s) {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, z, a, n[0], n[1], n[2], 0.0);
  tools::draw_velocities(c, s.temperature, 7);
  return {name, c, s};
}

System hydrocarbon(const std::string& name, int na, int nb, int nc) {
  const RunSettings s{1, 0.25, 0.3, 300.0, {0, 0}};
  tools::Configuration c = polyethylene(na, nb, nc);
  tools::draw_velocities(c, s.temperature, 11);
  return {name, c, s};
}

System argon(const std::string& name, int count) {
  const RunSettings s{1, 2.0, 0.5, 100.0, {120.0, 3.4}};
  const double density = 0.021;  // atoms per A^3, the liquid near its triple point
  tools::Configuration c = tools::build_fluid(18, count, std::cbrt(count / density), 3.0, 13);
  tools::draw_velocities(c, s.temperature, 17);
  return {name, c, s};
}

void step() {
  cpred();
  model();
  thermos();
  ccorr();
}

struct Figures {
  double force;    // s per atom-step
  double md_step;  // s per atom-step
  double rebuild;  // s
  double ratio;
};

// Steps taken before anything is timed, so that the figures are those of a
// thermal configuration rather than of the perfect starting lattice (whose
// identical angles flatter branch prediction).
constexpr int warm_up_steps = 50;

Figures measure(const System& system, const SplineDirectory& splines) {
  Figures f{};
  start_run(system.config, system.settings, splines);
  const double atoms = sim.np;
  Silence quiet;
  for (int k = 0; k < warm_up_steps; ++k) step();
  auto kept_lists = [] {
    sim.list_rebuild_flag = 2;
    model();
  };
  auto rebuilt = [] {
    sim.list_rebuild_flag = 1;
    model();
  };
  auto rebuilt_all_pairs = [&rebuilt] {
    pair_search = PairSearch::all_pairs;
    rebuilt();
    pair_search = PairSearch::cells;
  };
  const auto [kept, with_cells, with_all_pairs] = interleaved_minima(7, kept_lists, rebuilt, rebuilt_all_pairs);
  f.force = kept / atoms;
  f.rebuild = std::max(with_cells - kept, 0.0);
  f.ratio = f.rebuild / std::max(with_all_pairs - kept, 1e-12);
  f.md_step = seconds_per_call(step, {5, 0.3, true}) / atoms;
  return f;
}

// The MD step alone, per atom, on `threads` threads (median over the blocks).
double md_step(const System& system, const SplineDirectory& splines, int threads) {
  omp_set_num_threads(threads);
  start_run(system.config, system.settings, splines);
  Silence quiet;
  for (int k = 0; k < warm_up_steps; ++k) step();
  return seconds_per_call(step, {5, 0.3, true}) / sim.np;
}

// The MD step per atom on one thread and on `threads`, timed alongside each
// other along one trajectory (whose steps are the same on any number of
// threads); medians over the blocks.
struct Alongside {
  double one_thread;  // s per atom-step
  double threads;     // s per atom-step
};

Alongside md_step_alongside_one_thread(const System& system, const SplineDirectory& splines, int threads) {
  omp_set_num_threads(threads);
  start_run(system.config, system.settings, splines);
  Silence quiet;
  for (int k = 0; k < warm_up_steps; ++k) step();
  const auto [one, many] = alongside_one_thread(step, threads, {5, 0.3, true});
  return {one / sim.np, many / sim.np};
}

// The force evaluation with the lists kept, per atom, on one thread and on
// `threads`, timed alongside each other on the thermal configuration; minima.
Alongside force_alongside_one_thread(const System& system, const SplineDirectory& splines, int threads) {
  omp_set_num_threads(threads);
  start_run(system.config, system.settings, splines);
  Silence quiet;
  for (int k = 0; k < warm_up_steps; ++k) step();
  const auto kept_lists = [] {
    sim.list_rebuild_flag = 2;
    model();
  };
  const auto [one, many] = alongside_one_thread(kept_lists, threads, {7, 0.2, false});
  return {one / sim.np, many / sim.np};
}


const char* threads_word(int n) { return n == 1 ? "thread" : "threads"; }

// 1, 2, 4, 8 and `all`, those up to `all`.
std::vector<int> thread_counts(int all) {
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8})
    if (n < all) counts.push_back(n);
  counts.push_back(all);
  return counts;
}

void print_scaling(const std::string& name, int threads, const Alongside& figures) {
  const double speed_up = figures.one_thread / figures.threads;
  std::printf("%s, %d %s: MD step %.3f us/atom-step (1 thread alongside %.3f), speed-up %.2f, efficiency %.0f %%\n",
              name.c_str(), threads, threads_word(threads), 1e6 * figures.threads, 1e6 * figures.one_thread,
              speed_up, 100.0 * speed_up / threads);
  std::fflush(stdout);
}

void print_force_scaling(const std::string& name, int threads, const Alongside& figures) {
  const double speed_up = figures.one_thread / figures.threads;
  std::printf("%s, 1 rank, %d %s: force %.3f us/atom-step (1 thread alongside %.3f), speed-up %.2f, efficiency %.0f %%\n",
              name.c_str(), threads, threads_word(threads), 1e6 * figures.threads, 1e6 * figures.one_thread, speed_up,
              100.0 * speed_up / threads);
  std::fflush(stdout);
}

// The MD step with pressure control against the plain step, alternating:
// the cell moved every step and every barostat_interval steps of the default
// (the virial then summed only in the force evaluations before a move).
void pressure_control_line(const System& system, const SplineDirectory& splines, int threads) {
  omp_set_num_threads(threads);
  start_run(system.config, system.settings, splines);
  BarostatOptions o;
  o.coupling = CellCoupling::isotropic;
  o.coupling_time = 1000.0;
  o.compressibility = system.name.find("argon") == std::string::npos ? 0.0023 : 2.0;
  run_options.barostat = o;
  setbaro({});
  std::optional<Silence> quiet(std::in_place);
  for (int k = 0; k < warm_up_steps; ++k) step();
  const auto plain = [] {
    tally.virial_on = false;
    step();
  };
  const auto every = [](int interval) {
    return [interval] {
      run_options.barostat.interval = interval;
      tally.virial_on = barostat_state.since_move + 1 >= interval;
      step();
      barostat();
    };
  };
  const int default_interval = BarostatOptions{}.interval;
  const auto [plain_time, every_step, every_default] = interleaved_minima(7, plain, every(1), every(default_interval));
  quiet.reset();
  tally.virial_on = false;
  run_options.barostat = {};
  setbaro({});
  const double n = sim.np;
  std::printf("%s, %d %s: MD step %.3f us/atom-step; with pressure control every step %.3f (%+.1f %%), "
              "every %d steps (the default) %.3f (%+.1f %%)\n",
              system.name.c_str(), threads, threads_word(threads), 1e6 * plain_time / n, 1e6 * every_step / n,
              100.0 * (every_step / plain_time - 1.0), default_interval, 1e6 * every_default / n,
              100.0 * (every_default / plain_time - 1.0));
  std::fflush(stdout);
}

// A fixed amount of work for a profiler (instruction counts repeat exactly):
// after the warm-up, 10 force evaluations with the lists kept, one with a
// rebuild, 20 MD steps.
void profile(const System& system, const SplineDirectory& splines) {
  start_run(system.config, system.settings, splines);
  Silence quiet;
  for (int k = 0; k < warm_up_steps; ++k) step();
  for (int k = 0; k < 10; ++k) {
    sim.list_rebuild_flag = 2;
    model();
  }
  sim.list_rebuild_flag = 1;
  model();
  for (int k = 0; k < 20; ++k) step();
}

// One energy+force evaluation through the engine API (positions in, energy
// and forces out) against the program's own `model` with the lists kept, on
// the thermal configuration of `system`, timed in alternating blocks.
void api_line(const System& system, const SplineDirectory& splines) {
  start_run(system.config, system.settings, splines);
  {
    Silence quiet;
    for (int k = 0; k < warm_up_steps; ++k) step();
  }
  api::SystemSpec spec;
  for (int i = 1; i <= sim.np; ++i) {
    spec.atomic_numbers.push_back(sim.type_number[sim.atom_type[i]]);
    for (int m = 0; m < 3; ++m) spec.positions.push_back(sim.position[m][i]);
  }
  spec.box = {sim.box[0], sim.box[1], sim.box[2]};
  spec.spline_dir = splines.path();
  spec.skin = system.settings.skin;
  api::Engine engine(spec);
  std::vector<double> forces(spec.positions.size());
  auto through_api = [&](bool stress) {
    engine.compute(spec.positions, spec.box, stress);
    engine.copy_forces(forces);
  };
  through_api(false);
  const auto [api_time, program_time, stress_time] = interleaved_minima(
      7, [&] { through_api(false); },
      [] {
        sim.list_rebuild_flag = 2;
        model();
      },
      [&] { through_api(true); });
  std::printf("engine API %s: energy+forces %.3f ms/call, program force %.3f ms/call, ratio %.3f, "
              "with stress %.3f ms/call, threads %d\n",
              system.name.c_str(), 1e3 * api_time, 1e3 * program_time, api_time / program_time, 1e3 * stress_time,
              team_threads(sim.np));
  std::fflush(stdout);
}

}  // namespace
}  // namespace covmd::bench

// With arguments, only the systems whose names contain one of them are run
// (and no scaling lines or tight-binding benchmark). A first argument
// --profile runs a fixed amount of work per system instead of timing it.
int main(int argc, char** argv) {
  using namespace covmd::bench;
  const int all_threads = omp_get_max_threads();
  const bool profiling = argc > 1 && std::string(argv[1]) == "--profile";
  const bool large = argc > 1 && std::string(argv[1]) == "--large";
  const RunSettings carbon{1, 0.5, 0.3, 300.0, {0, 0}};
  const RunSettings silicon{1, 1.0, 0.3, 300.0, {0, 0}};
  // Built only when they are run.
  struct Entry {
    std::string name;
    std::function<System(const std::string&)> build;
  };
  const std::vector<Entry> systems = {
      {"diamond 512", [&](const std::string& n) { return crystal(n, 6, 3.567, {4, 4, 4}, carbon); }},
      {"diamond 4096", [&](const std::string& n) { return crystal(n, 6, 3.567, {8, 8, 8}, carbon); }},
      {"diamond 6912", [&](const std::string& n) { return crystal(n, 6, 3.567, {8, 9, 12}, carbon); }},
      {"polyethylene 504", [](const std::string& n) { return hydrocarbon(n, 3, 2, 7); }},
      {"polyethylene 6912", [](const std::string& n) { return hydrocarbon(n, 6, 8, 12); }},
      {"silicon 512", [&](const std::string& n) { return crystal(n, 14, 5.431, {4, 4, 4}, silicon); }},
      {"silicon 6912", [&](const std::string& n) { return crystal(n, 14, 5.431, {8, 9, 12}, silicon); }},
      {"argon 500", [](const std::string& n) { return argon(n, 500); }},
      {"argon 6912", [](const std::string& n) { return argon(n, 6912); }},
  };
  const SplineDirectory splines("covmd_bench_");

  if (large) {
    if (covmd::npmax < 110592) {
      std::printf("diamond 110592: needs a build with COVMD_NPMAX of at least 110592 (make bench builds one)\n");
      return 1;
    }
    const System small = crystal("diamond 6912", 6, 3.567, {8, 9, 12}, carbon);
    const System big = crystal("diamond 110592", 6, 3.567, {24, 24, 24}, carbon);
    for (int threads : thread_counts(all_threads)) {
      const double small_step = md_step(small, splines, threads);
      const Alongside figures = threads == 1 ? Alongside{0.0, md_step(big, splines, 1)}
                                             : md_step_alongside_one_thread(big, splines, threads);
      const double big_step = figures.threads;
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("diamond 110592, %d %s: MD step %.3f us/atom-step, %.2f x diamond 6912 (%.3f), peak memory %.0f MB",
                  threads, threads_word(threads), 1e6 * big_step, big_step / small_step, 1e6 * small_step,
                  usage.ru_maxrss / 1024.0);
      if (threads > 1)
        std::printf(", 1 thread alongside %.3f, speed-up %.2f, efficiency %.0f %%", 1e6 * figures.one_thread,
                    figures.one_thread / big_step, 100.0 * figures.one_thread / big_step / threads);
      std::printf("\n");
      std::fflush(stdout);
    }
    return 0;
  }

  std::vector<Figures> figures;
  for (const Entry& e : systems) {
    bool wanted = argc == 1;
    for (int k = profiling ? 2 : 1; k < argc; ++k) wanted = wanted || e.name.find(argv[k]) != std::string::npos;
    if (!wanted) continue;
    const System s = e.build(e.name);
    if (profiling) {
      profile(s, splines);
      continue;
    }
    omp_set_num_threads(1);
    const Figures f = measure(s, splines);
    figures.push_back(f);
    std::printf(
        "%s, 1 thread: force %.3f us/atom-step, MD step %.3f us/atom-step, list rebuild %.3f ms, cell/all-pairs "
        "%.4f\n",
        s.name.c_str(), 1e6 * f.force, 1e6 * f.md_step, 1e3 * f.rebuild, f.ratio);
    std::fflush(stdout);
    // The ~7000-atom systems on more threads.
    if (s.name.find("6912") == std::string::npos || all_threads == 1) continue;
    for (int threads : thread_counts(all_threads))
      if (threads > 1) print_scaling(s.name, threads, md_step_alongside_one_thread(s, splines, threads));
    for (int threads : thread_counts(all_threads))
      if (threads > 1) print_force_scaling(s.name, threads, force_alongside_one_thread(s, splines, threads));
  }

  bool pressure_wanted = argc == 1;
  for (int k = 1; k < argc; ++k) pressure_wanted = pressure_wanted || std::string(argv[k]) == "pressure";
  if (pressure_wanted && !profiling)
    for (int e : {2, 8})
      for (int threads : {1, 4, 8})
        if (threads <= all_threads) pressure_control_line(systems[e].build(systems[e].name), splines, threads);

  bool api_wanted = argc == 1;
  for (int k = 1; k < argc; ++k) api_wanted = api_wanted || std::string(argv[k]) == "api";
  if (api_wanted && !profiling) api_line(systems[0].build(systems[0].name), splines);

  bool reference_wanted = argc == 1;
  for (int k = 1; k < argc; ++k) reference_wanted = reference_wanted || std::string(argv[k]) == "reference";
  if (reference_wanted && !profiling && all_threads > 1) print_reference_loops(thread_counts(all_threads));

  if (argc > 1) return 0;

  // Cost per atom-step of the large system over the small one of each kind.
  const int pairs[][2] = {{2, 0}, {4, 3}, {6, 5}, {8, 7}};
  for (const auto& p : pairs)
    std::printf("scaling %s / %s, 1 thread: force %.2f, MD step %.2f\n", systems[p[0]].name.c_str(),
                systems[p[1]].name.c_str(), figures[p[0]].force / figures[p[1]].force,
                figures[p[0]].md_step / figures[p[1]].md_step);
  std::fflush(stdout);

#ifdef COVMD_TB_BENCH
  return std::system(COVMD_TB_BENCH) == 0 ? 0 : 1;
#else
  return 0;
#endif
}
