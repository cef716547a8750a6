// The choice of the thread count from step times: what it settles on for
// machines of known behaviour, and what the trials cost over a long run.
#include "core/thread_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace covmd {
namespace {

struct Machine {
  const char* name;
  int most;                                 // candidates up to this count
  std::function<double(int threads)> step;  // seconds per step on that many threads
  int settles_on;
  int free = 1 << 20;                       // the run's threads and the idle CPUs, as /proc/stat shows them
};

// Seconds of `steps` steps under the choice, and the count it ends on.
double run_steps(ThreadTrial& trial, const Machine& m, long steps) {
  double total = 0.0;
  for (long k = 0; k < steps; ++k) {
    const double seconds = m.step(trial.threads());
    total += seconds;
    trial.measured(seconds, m.free);
  }
  return total;
}

TEST(ThreadChoice, SettlesOnTheFastestCountAndCostsLittleOverALongRun) {
  const Machine machines[] = {
      {"idle, scaling to every CPU", 15, [](int t) { return 1.0 / t; }, 15},
      {"idle, scaling up to 4 threads", 15, [](int t) { return 1.0 / std::min(t, 4); }, 4},
      {"idle, a gain below 5 % from 8 to 15", 15,
       [](int t) { return t >= 8 ? 0.125 - 0.005 * (t - 8) / 7 : 1.0 / t; }, 8},
      // Every other CPU busy: a second thread waits for a core at every barrier.
      {"loaded, any second thread 30 times slower", 15, [](int t) { return t == 1 ? 1.0 : 30.0; }, 1},
      {"loaded, 2 threads help, 4 do not", 15, [](int t) { return t == 1 ? 1.0 : t == 2 ? 0.6 : 5.0; }, 2},
      {"one candidate only", 1, [](int t) { return 1.0 * t; }, 1},
      {"idle CPUs for 3 threads in all", 15, [](int t) { return t <= 3 ? 1.0 / t : 30.0; }, 3, 3},
  };
  for (const Machine& m : machines) {
    ThreadTrial trial(m.most, m.free);
    const long steps = 20000;
    const double total = run_steps(trial, m, steps);
    EXPECT_EQ(trial.threads(), m.settles_on) << m.name;
    // Against every step on one thread and every step on the count it
    // settles on: never 10 % slower than one thread, at least 80 % of the
    // speed of the best.
    EXPECT_LE(total, 1.10 * steps * m.step(1)) << m.name;
    EXPECT_LE(total * 0.80, steps * m.step(m.settles_on)) << m.name;
  }
}

// With no idle CPU the run never tries a second thread, however short it is.
TEST(ThreadChoice, NoIdleCpuNoTrialBeyondOneThread) {
  const Machine busy{"busy", 15, [](int t) { return t == 1 ? 1.0 : 30.0; }, 1, 1};
  for (long steps : {10L, 200L, 20000L}) {
    ThreadTrial trial(busy.most, busy.free);
    EXPECT_EQ(run_steps(trial, busy, steps), static_cast<double>(steps)) << steps;
    EXPECT_EQ(trial.threads(), 1);
  }
}

// A trial that was dear waits longer: a second thread 30 times as slow costs
// about 29 steps per trial, and the trials after the first keep the excess
// within their budget of 2 %.
TEST(ThreadChoice, DearTrialsAreSpacedByTheirCost) {
  const Machine loaded{"loaded, idle CPUs shown wrongly", 15, [](int t) { return t == 1 ? 1.0 : 30.0; }, 1};
  ThreadTrial trial(loaded.most, loaded.free);
  const double first = run_steps(trial, loaded, 10);
  const double later = run_steps(trial, loaded, 100000);
  EXPECT_EQ(first, 10.0 + 29.0);
  EXPECT_LE(later, 1.02 * 100000 + 30.0);
}

TEST(ThreadChoice, FollowsAMachineWhoseLoadChanges) {
  bool loaded = false;
  const Machine changing{"changing", 8, [&](int t) { return loaded ? (t == 1 ? 1.0 : 20.0) : 1.0 / t; }, 0};
  ThreadTrial trial(8, 8);
  run_steps(trial, changing, 1000);
  EXPECT_EQ(trial.threads(), 8);
  loaded = true;
  // Within the longest hold the next trial finds the load.
  run_steps(trial, changing, 2 * ThreadTrial::last_hold + 100);
  EXPECT_EQ(trial.threads(), 1);
  loaded = false;
  run_steps(trial, changing, 2 * ThreadTrial::last_hold + 100);
  EXPECT_EQ(trial.threads(), 8);
}

}  // namespace
}  // namespace covmd
