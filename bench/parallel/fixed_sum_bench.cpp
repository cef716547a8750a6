// covmd_fixed_sum_bench: the force terms with their sums made in fixed point
// (parallel/fixed_sum.h) against the same terms today, in one process, on
// diamond 6912 (the C/H term), silicon 6912 (the Si/Ge term) and argon 6912
// (the Lennard-Jones term), the systems of covmd_bench built the same way.
// Needs a build with -DCOVMD_FIXED_SUM_TRIAL=ON.
//
// Per system and thread count, after 50 MD steps on that many threads, the
// term alone with the lists kept is timed in rounds of blocks of 0.2 s: today
// (twice, "replay" and "replay again", to show the noise of the host), then
// each fixed-point way. Every line gives the median and the minimum of the
// blocks per atom-step, the ratio of the medians to today's, and the rounds
// in which the way beat today's block of the same round.
//   bond-order terms: per_thread (each thread its own accumulators, merged),
//                     atomic (shared accumulators, atomic additions) and
//                     per_unit (per_thread with each unit's contributions to
//                     an atom summed in doubles first; bondorder/fixed_force_trial.h),
//                     per_unit_split (per_unit with the two words of each
//                     sum as two independent integers, added in AVX2 lanes);
//                     today: the ordered replay of force_log.h; on one
//                     thread also unit_double (per_unit's sums of each unit
//                     added in doubles: the scratch without the fixed point)
//                     and border_log (today's sums with the contributions to
//                     the atoms along a cut logged by serial key and merged)
//   Lennard-Jones:    every pair formed once and added to both atoms, by rows
//                     taken in any order, per_thread or atomic, or per_unit
//                     (the row's force on i summed in doubles in list order,
//                     added once); today: ljguts (each pair formed from both
//                     sides from 3 threads on)
// A check line per system: the fixed-point forces on 1 and on every thread
// count, bit for bit, and their largest difference from today's; for the
// bond-order terms a line of what crosses a plane cut between sub-domains
// (the atoms that receive contributions from units on the other side, and
// how many each), the figures covmd_ghost_exchange_bench takes.
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/neutral_run.h"
#include "bondorder/force_log.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/run_files.h"
#include "core/team.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "lj/lj.h"
#include "lj/lj_tables.h"
#include "lj/pair_terms.h"
#include "parallel/fixed_sum.h"
#include "tools/build/builders.h"

#ifndef COVMD_FIXED_SUM_TRIAL
#error "covmd_fixed_sum_bench needs -DCOVMD_FIXED_SUM_TRIAL=ON"
#endif

namespace covmd::bench {
namespace {

enum class Term { cc, sige, lj };

struct System {
  std::string name;
  Term term;
  tools::Configuration config;
  RunSettings settings;
};

System crystal(const std::string& name, Term term, int z, double a, const RunSettings& s) {
  tools::Configuration c = tools::build_crystal(tools::Lattice::diamond, z, a, 8, 9, 12, 0.0);
  tools::draw_velocities(c, s.temperature, 7);
  return {name, term, c, s};
}

System argon() {
  const RunSettings s{1, 2.0, 0.5, 100.0, {120.0, 3.4}};
  const int count = 6912;
  tools::Configuration c = tools::build_fluid(18, count, std::cbrt(count / 0.021), 3.0, 13);
  tools::draw_velocities(c, s.temperature, 17);
  return {"argon 6912", Term::lj, c, s};
}

void step() {
  cpred();
  model();
  thermos();
  ccorr();
}

// The set-up of a run and 50 MD steps on the current thread count.
void set_up(const System& system, const SplineDirectory& splines) {
  start_run(system.config, system.settings, splines);
  Silence quiet;
  for (int k = 0; k < 50; ++k) step();
  sim.list_rebuild_flag = 2;
}

// The Lennard-Jones term with every pair formed once, in fixed point.
struct LjFixed {
  std::vector<std::vector<FixedTrial::Atom>> own;
  std::vector<FixedTrial::Atom> shared;
};
LjFixed lj_fixed;

constexpr int lj_block_rows = 16;

[[gnu::always_inline]] inline void add_atomic(ForceSum& to, double x, bool& ok) {
  ForceSum term;
  ok &= term.add(x);
  std::uint64_t* w = to.words_data();
  const std::uint64_t* t = term.words_data();
  const std::uint64_t low = std::atomic_ref<std::uint64_t>(w[0]).fetch_add(t[0], std::memory_order_relaxed);
  const std::uint64_t carry = low + t[0] < low;
  std::atomic_ref<std::uint64_t>(w[1]).fetch_add(t[1] + carry, std::memory_order_relaxed);
}

// atomic: shared accumulators; row_sums: the force on i of its row summed in
// doubles in list order and added once (each j still gets every pair).
template <bool atomic, bool row_sums = false>
void ljguts_fixed() {
  copy_pair_positions();
  const PairTerms pair_terms;
  const int np = sim.np;
  const int threads = team_threads(np);
  if (static_cast<int>(lj_fixed.own.size()) < threads) lj_fixed.own.resize(threads);
  if (atomic) lj_fixed.shared.resize(np + 1);
  std::vector<ForceSum> energies(threads);
  const int blocks = (np + lj_block_rows - 1) / lj_block_rows;
  bool overflow = false;
#pragma omp parallel num_threads(threads) reduction(|| : overflow)
  {
    const int t = omp_get_thread_num();
    const int lo = 1 + static_cast<int>(static_cast<long long>(np) * t / threads);
    const int hi = 1 + static_cast<int>(static_cast<long long>(np) * (t + 1) / threads);
    FixedTrial::Atom* f;
    if (atomic) {
      for (int a = lo; a < hi; ++a) lj_fixed.shared[a] = FixedTrial::Atom{};
      f = lj_fixed.shared.data();
    } else {
      lj_fixed.own[t].assign(np + 1, FixedTrial::Atom{});
      f = lj_fixed.own[t].data();
    }
    ForceSum energy;
    ChunkTerms chunk;
    bool ok = true;
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < blocks; ++b)
      for (int i = 1 + b * lj_block_rows; i <= std::min(np, (b + 1) * lj_block_rows); ++i) {
        const int end = eatint.lj_pair_start[i + 1];
        double row[3] = {0.0, 0.0, 0.0};
        for (int first = eatint.lj_pair_start[i]; first < end; first += chunk_pairs) {
          pair_terms.chunk(i, &eatint.lj_pair_j[first], std::min(chunk_pairs, end - first), chunk);
          for (int q = 0; q < chunk.count; ++q) {
            const int m = chunk.kept[q];
            ok &= energy.add(chunk.e[m]);
            if (!chunk.pushes[m]) continue;
            const int j = chunk.j[m];
            for (int c = 0; c < 3; ++c) {
              if (row_sums) {
                row[c] += chunk.f[c][m];
                ok &= f[j].c[c].add(-chunk.f[c][m]);
              } else if (atomic) {
                add_atomic(f[i].c[c], chunk.f[c][m], ok);
                add_atomic(f[j].c[c], -chunk.f[c][m], ok);
              } else {
                ok &= f[i].c[c].add(chunk.f[c][m]);
                ok &= f[j].c[c].add(-chunk.f[c][m]);
              }
            }
          }
        }
        if (row_sums)
          for (int c = 0; c < 3; ++c) ok &= f[i].c[c].add(row[c]);
      }
    energies[t] = energy;
    overflow = !ok;
    for (int a = lo; a < hi; ++a)
      for (int c = 0; c < 3; ++c) {
        ForceSum s;
        ok &= s.add(sim.atom_force[c][a]);
        if (atomic) {
          ok &= s.add(lj_fixed.shared[a].c[c]);
        } else {
          for (int u = 0; u < threads; ++u) ok &= s.add(lj_fixed.own[u][a].c[c]);
        }
        sim.atom_force[c][a] = s.value();
      }
  }
  ForceSum energy;
  for (const ForceSum& e : energies) overflow = !energy.add(e) || overflow;
  fixed_trial.overflow = fixed_trial.overflow || overflow;
  sim.lj_energy = energy.value();
  sim.potential_energy += sim.lj_energy;
}

// The term of the system, today's way (mode off) or a fixed-point one.
void run_term(Term term, FixedTrial::Mode mode) {
  fixed_trial.mode = mode;
  switch (term) {
    case Term::cc:
      pibond();
      break;
    case Term::sige:
      sili_germ();
      break;
    case Term::lj:
      if (mode == FixedTrial::off) {
        ljguts();
      } else if (mode == FixedTrial::per_thread) {
        ljguts_fixed<false>();
      } else if (mode == FixedTrial::per_unit) {
        ljguts_fixed<false, true>();
      } else {
        ljguts_fixed<true>();
      }
      break;
  }
  fixed_trial.mode = FixedTrial::off;
}

// The forces of one call of the term from zero forces, atom by atom.
std::vector<double> forces_of(Term term, FixedTrial::Mode mode) {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
  run_term(term, mode);
  std::vector<double> f;
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) f.push_back(sim.atom_force[c][i]);
  return f;
}

// How far a run with the forces of the bond-order term in fixed point
// (per_unit_split) departs from today's: after 10, 100 and 1000 MD steps
// from the same state, the largest difference of a coordinate and the
// difference of the potential energy.
void trajectory_lines(const System& s, const SplineDirectory& splines) {
  const int checkpoints[] = {10, 100, 1000};
  struct Point {
    std::vector<double> r;
    double energy;
  };
  std::vector<Point> runs[2];
  for (int way = 0; way < 2; ++way) {
    set_up(s, splines);
    sim.list_rebuild_flag = 1;
    Silence quiet;
    int done = 0;
    for (int until : checkpoints) {
      fixed_trial.mode = way == 0 ? FixedTrial::off : FixedTrial::per_unit_split;
      for (; done < until; ++done) step();
      fixed_trial.mode = FixedTrial::off;
      Point p{{}, sim.potential_energy};
      for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= sim.np; ++i) p.r.push_back(sim.position[c][i]);
      runs[way].push_back(p);
    }
  }
  for (std::size_t k = 0; k < runs[0].size(); ++k) {
    double largest = 0.0;
    for (std::size_t m = 0; m < runs[0][k].r.size(); ++m) {
      // Across a periodic face the difference is the minimum image.
      const double box = sim.box[m / sim.np];
      double d = std::fabs(runs[1][k].r[m] - runs[0][k].r[m]);
      d = std::min(d, std::fabs(d - box));
      largest = std::max(largest, d);
    }
    std::printf("%s: after %d MD steps with fixed-point forces, coordinates differ from today's by at most %.3g A, "
                "the potential energy by %.3g eV (of %.6f)\n",
                s.name.c_str(), checkpoints[k], largest, runs[1][k].energy - runs[0][k].energy, runs[0][k].energy);
  }
  std::fflush(stdout);
}

double median(std::vector<double> v);

// The whole MD step (cpred, model, thermos, ccorr) today and with the forces
// of the bond-order term in fixed point (per_unit_split), in alternating
// blocks, on the current thread count.
void md_step_line(const System& s, int threads, int rounds, double block) {
  std::vector<double> blocks[2];
  const Timing one{1, block, false};
  Silence quiet;
  for (int r = 0; r < rounds; ++r)
    for (int way = 0; way < 2; ++way) {
      fixed_trial.mode = way == 0 ? FixedTrial::off : FixedTrial::per_unit_split;
      step();
      blocks[way].push_back(seconds_per_call(step, one) / sim.np);
      fixed_trial.mode = FixedTrial::off;
    }
  int wins = 0;
  for (int r = 0; r < rounds; ++r) wins += blocks[1][r] < blocks[0][r];
  std::fprintf(stderr, "%s, 1 rank, %d %s: MD step today %.4f us/atom-step median, per_unit_split %.4f, %.3f x today, "
               "faster in %d of %d rounds\n",
               s.name.c_str(), threads, threads == 1 ? "thread" : "threads", 1e6 * median(blocks[0]),
               1e6 * median(blocks[1]), median(blocks[1]) / median(blocks[0]), wins, rounds);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

const char* mode_name(int k) {
  static const char* names[] = {"replay",   "replay again",   "per_thread",  "atomic",
                                "per_unit", "per_unit_split", "unit_double", "border_log"};
  return names[k];
}

void measure(const System& s, int threads, int rounds, double block) {
  const char* today = s.term == Term::lj ? "ljguts" : "replay";
  const FixedTrial::Mode modes[] = {FixedTrial::off,      FixedTrial::off,            FixedTrial::per_thread,
                                    FixedTrial::atomic,   FixedTrial::per_unit,       FixedTrial::per_unit_split,
                                    FixedTrial::unit_double, FixedTrial::border_log};
  // per_unit_split: the bond-order terms; unit_double and border_log: on one thread only.
  const int ways = s.term == Term::lj ? 5 : threads == 1 ? 8 : 6;
  std::vector<double> blocks[8];
  const Timing one{1, block, false};
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < ways; ++k) {
      run_term(s.term, modes[k]);  // untimed: the first call after a switch
      blocks[k].push_back(seconds_per_call([&] { run_term(s.term, modes[k]); }, one) / sim.np);
    }
  const double base = median(blocks[0]);
  for (int k = 0; k < ways; ++k) {
    int wins = 0;
    for (int r = 0; r < rounds; ++r) wins += blocks[k][r] < blocks[0][r];
    std::printf("%s, 1 rank, %d %s: %-14s %.4f us/atom-step median, %.4f min, %.3f x %s, faster in %d of %d rounds\n",
                s.name.c_str(), threads, threads == 1 ? "thread" : "threads",
                k < 2 && s.term == Term::lj ? (k == 0 ? "ljguts" : "ljguts again") : mode_name(k), 1e6 * median(blocks[k]),
                1e6 * minimum(blocks[k]), median(blocks[k]) / base, today, wins, rounds);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace covmd::bench

// Arguments: rounds (default 15), block seconds (0.2), then optionally the
// names (or parts of them) of the systems to run, --threads=N for one
// thread count of the timing (else 1, 2, 4, 8), --steps for a line of the
// whole MD step today and with per_unit_split after each timing (bond-order
// systems), and --trajectories for the lines of how far a run with
// fixed-point forces departs from today's.
int main(int argc, char** argv) {
  using namespace covmd;
  using namespace covmd::bench;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const double block = argc > 2 ? std::atof(argv[2]) : 0.2;
  const RunSettings carbon{1, 0.5, 0.3, 300.0, {0, 0}};
  const RunSettings silicon{1, 1.0, 0.3, 300.0, {0, 0}};
  const std::vector<System> systems = {crystal("diamond 6912", Term::cc, 6, 3.567, carbon),
                                       crystal("silicon 6912", Term::sige, 14, 5.431, silicon), argon()};
  const SplineDirectory splines("covmd_fixed_bench_");
  std::vector<int> counts;
  std::vector<int> timed;
  std::vector<std::string> names;
  bool trajectories = false;
  bool steps = false;
  for (int k = 3; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg.rfind("--threads=", 0) == 0) {
      timed.push_back(std::atoi(arg.c_str() + 10));
    } else if (arg == "--trajectories") {
      trajectories = true;
    } else if (arg == "--steps") {
      steps = true;
    } else {
      names.push_back(arg);
    }
  }
  for (int n : {1, 2, 4, 8})
    if (n <= omp_get_max_threads()) counts.push_back(n);
  if (timed.empty()) timed = counts;
  for (const System& s : systems) {
    bool wanted = names.empty();
    for (const std::string& n : names) wanted = wanted || s.name.find(n) != std::string::npos;
    if (!wanted) continue;
    // The check: one configuration, the forces on every thread count.
    omp_set_num_threads(1);
    set_up(s, splines);
    const std::vector<double> today = forces_of(s.term, FixedTrial::off);
    const std::vector<double> fixed = forces_of(s.term, FixedTrial::per_thread);
    double largest = 0.0, scale = 0.0;
    int moved = 0;
    for (std::size_t k = 0; k < today.size(); ++k) {
      largest = std::max(largest, std::fabs(fixed[k] - today[k]));
      scale = std::max(scale, std::fabs(today[k]));
      moved += fixed[k] != today[k];
    }
    bool same = true;
    bool unit_same = true;
    const std::vector<double> per_unit = forces_of(s.term, FixedTrial::per_unit);
    for (int threads : counts) {
      omp_set_num_threads(threads);
      for (FixedTrial::Mode mode : {FixedTrial::per_thread, FixedTrial::atomic})
        same = same && forces_of(s.term, mode) == fixed;
      unit_same = unit_same && forces_of(s.term, FixedTrial::per_unit) == per_unit;
      if (s.term != Term::lj) unit_same = unit_same && forces_of(s.term, FixedTrial::per_unit_split) == per_unit;
      same = same && forces_of(s.term, FixedTrial::off) == today;
    }
    double unit_largest = 0.0;
    for (std::size_t k = 0; k < today.size(); ++k) unit_largest = std::max(unit_largest, std::fabs(per_unit[k] - fixed[k]));
    std::printf("%s: fixed-point forces %s on 1..%d threads per_thread and atomic; %d of %zu components differ from "
                "today's, by at most %.3g eV/A (largest force %.3g); per_unit%s %s on 1..%d threads, at most %.3g from "
                "per_thread%s\n",
                s.name.c_str(), same ? "bit-identical" : "DIFFER", counts.back(), moved, today.size(), largest, scale,
                s.term == Term::lj ? "" : " and per_unit_split", unit_same ? "bit-identical" : "DIFFER", counts.back(),
                unit_largest,
                fixed_trial.overflow ? ", OVERFLOW" : "");
    std::fflush(stdout);
    if (s.term != Term::lj) {
      run_term(s.term, FixedTrial::cut_count);
      const double area = 2.0 * sim.box[1] * sim.box[2];  // two planes across x
      std::printf("%s: across a cut between sub-domains, %.4f atoms/A^2 receive %.3f contributions each "
                  "(%.3f contributions/A^2)\n",
                  s.name.c_str(), fixed_trial.cut.atoms / area,
                  static_cast<double>(fixed_trial.cut.records) / fixed_trial.cut.atoms, fixed_trial.cut.records / area);
    }
    for (int threads : timed) {
      omp_set_num_threads(threads);
      set_up(s, splines);
      if (s.term != Term::lj) run_term(s.term, FixedTrial::cut_count);  // the border of border_log
      measure(s, threads, rounds, block);
      if (s.term != Term::lj && steps) md_step_line(s, threads, rounds, block);
    }
    if (s.term != Term::lj && trajectories) trajectory_lines(s, splines);
  }
  return 0;
}
