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
};

// Seconds of `steps` steps under the choice, and the count it ends on.
double run_steps(ThreadTrial& trial, const Machine& m, long steps) {
  double total = 0.0;
  for (long k = 0; k < steps; ++k) {
    const double seconds = m.step(trial.threads());
    total += seconds;
    trial.measured(seconds);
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
  };
  for (const Machine& m : machines) {
    ThreadTrial trial(m.most);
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

TEST(ThreadChoice, FollowsAMachineWhoseLoadChanges) {
  bool loaded = false;
  const Machine changing{"changing", 8, [&](int t) { return loaded ? (t == 1 ? 1.0 : 20.0) : 1.0 / t; }, 0};
  ThreadTrial trial(8);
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
