// Pieces shared by the benchmark programs: wall-clock timing with
// repetitions, silencing of the engine's standard-output lines while it is
// timed, and loading a configuration straight into the simulation state.
//
// Timing: a block repeats a call until it has run for at least
// `block_seconds` and gives the mean time per call; a figure is the minimum
// or the median over `repetitions` blocks. Interference from other work on a
// shared machine only adds time, so the minimum is the steadier figure for
// work that is the same on every call; the median suits work that varies
// from call to call (MD steps, some of which rebuild the lists). Several
// runs of the whole program should still be compared before drawing
// conclusions from small differences.
#pragma once

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/common_n.h"
#include "integrate/gear.h"
#include "integrate/thermostats.h"
#include "tools/common/configuration.h"

namespace covmd::bench {

struct Timing {
  int repetitions = 7;
  double block_seconds = 0.1;
  bool median = false;  // else the minimum
};

// Seconds per call of `work`, the minimum or median over the blocks.
template <class Work>
double seconds_per_call(Work work, const Timing& timing = {}) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> blocks;
  for (int r = 0; r < timing.repetitions; ++r) {
    long calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    do {
      work();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < timing.block_seconds);
    blocks.push_back(elapsed / calls);
  }
  std::sort(blocks.begin(), blocks.end());
  return timing.median ? blocks[blocks.size() / 2] : blocks.front();
}

// The minimum seconds per call of each of several kinds of work, timed in
// alternating single blocks over `rounds` rounds: figures that are compared
// or subtracted then see the same conditions of the machine.
template <class... Work>
std::array<double, sizeof...(Work)> interleaved_minima(int rounds, Work... work) {
  std::array<double, sizeof...(Work)> best;
  best.fill(1e30);
  const Timing one{1, 0.1, false};
  for (int r = 0; r < rounds; ++r) {
    std::size_t k = 0;
    ((best[k] = std::min(best[k], seconds_per_call(work, one)), ++k), ...);
  }
  return best;
}

// Seconds per call of `work` on one thread and on `threads`, timed in blocks
// that alternate between the two over `timing.repetitions` rounds, so that both
// figures see the same load of the host (a speed-up from figures taken minutes
// apart shows the drift of the host as much as the threads); the minimum or
// median of each side's blocks. An untimed call after each switch starts the
// team and brings the data into its caches.
template <class Work>
std::array<double, 2> alongside_one_thread(Work work, int threads, const Timing& timing) {
  std::vector<double> blocks[2];
  const Timing one{1, timing.block_seconds, false};
  for (int r = 0; r < timing.repetitions; ++r)
    for (int side = 0; side < 2; ++side) {
      omp_set_num_threads(side == 0 ? 1 : threads);
      work();
      blocks[side].push_back(seconds_per_call(work, one));
    }
  std::array<double, 2> figures;
  for (int side = 0; side < 2; ++side) {
    std::sort(blocks[side].begin(), blocks[side].end());
    figures[side] = timing.median ? blocks[side][blocks[side].size() / 2] : blocks[side].front();
  }
  return figures;
}

// Sends standard output to /dev/null for its lifetime (the "kend= " and
// tight-binding lines), so that only the figures reach the terminal.
class Silence {
 public:
  Silence() {
    std::fflush(stdout);
    saved_ = dup(1);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
      dup2(fileno(sink), 1);
      std::fclose(sink);
    }
  }
  ~Silence() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  int saved_ = -1;
};

struct RunSettings {
  int potential_kind = 1;            // 1 bond order, 2 tight binding
  double time_step = 0.5;            // fs
  double skin = 0.3;                 // A
  double temperature = 300.0;        // K (the velocities are drawn for it)
  std::array<double, 2> lj = {0, 0};  // epsilon (K) and sigma (A) of the further element, if any
};

// The state a run has after reading its input files: constants, run control,
// types (a further element with `lj` becomes type 5 with the Lennard-Jones
// term on), atoms as moving atoms, velocities as scaled first derivatives.
// The energy models are not set up here.
inline void load_state(const tools::Configuration& c, const RunSettings& s, double further_mass = 0.0) {
  clear_state();
  setin();
  sim.potential_kind = s.potential_kind;
  sim.run_mode = 0;
  sim.total_steps = 1000000000;  // never the last step: no spectrum files
  sim.report_interval = 1;
  sim.snapshot_interval = 1;
  sim.skin = s.skin;
  sim.target_temperature = s.temperature;
  sim.time_step = s.time_step;
  sim.half_dt_squared = s.time_step * s.time_step / 2.0;
  sim.type_count = 4;
  sim.box[0] = c.box[0];
  sim.box[1] = c.box[1];
  sim.box[2] = c.box[2];
  sim.np = static_cast<int>(c.atoms.size());
  for (int i = 1; i <= sim.np; ++i) {
    const tools::Atom& a = c.atoms[i - 1];
    if (sim.type_slot[a.z] == 0) {
      const int k = ++sim.type_count;
      sim.type_slot[a.z] = k;
      sim.type_number[k] = a.z;
      sim.type_mass[k] = further_mass;
      sim.lj_epsilon[k][k] = s.lj[0];
      sim.lj_sigma[k][k] = s.lj[1];
      sim.lj_enabled = 1;
    }
    sim.atom_type[i] = sim.type_slot[a.z];
    ++sim.type_population[sim.atom_type[i]];
    sim.atom_class[i] = 0;
    sim.moving_atoms[++sim.moving_count] = i;
    for (int m = 0; m < 3; ++m) {
      sim.position[m][i] = a.r[m];
      sim.reference_position[m][i] = a.r[m];
      sim.deriv1[m][i] = a.v[m] * s.time_step;
    }
  }
}

// Integrator and thermostat constants; the next force evaluation rebuilds the lists.
inline void start_integrator() {
  setpc();
  setgle();
  sim.list_rebuild_flag = 1;
}

}  // namespace covmd::bench
