/*
 * Steers the OpenMP thread count by timing steps. ThreadTrial alternates between a trial, which
 * climbs from one thread, and a hold on the winner, and each measured() call advances it by one
 * step. The functions below feed it clock times and idle CPUs read from /proc/stat, and hand its
 * answer to OpenMP. Ticks do nothing until start_thread_choice creates the trial; note_cpu_times
 * has to run earlier for the first trial to know an idle share.
 */
#include "core/thread_choice.h"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace covmd {

ThreadTrial::ThreadTrial(int most, int free) : most_(most < 1 ? 1 : most) { start_trial(free); }

void ThreadTrial::start_trial(int free) {
  in_trial_ = true;
  // The constructor keeps most_ at 1 or more, so the clamp's bounds are in order even when free is
  // 0.
  ceiling_ = std::clamp(free, 1, most_);
  threads_ = 1;
  steps_on_candidate_ = 0;
  candidate_best_ = 0.0;
  best_threads_ = 1;
  best_seconds_ = 0.0;
  trial_excess_ = 0.0;
}

void ThreadTrial::end_trial() {
  in_trial_ = false;
  threads_ = best_threads_;
  held_ = 0;
  settled_seconds_ = best_seconds_;
  if (settled_seconds_ > 0.0) {
    const double paying = trial_excess_ / (trial_budget * settled_seconds_);
    // 29 s of excess at 1 s per step asks for a hold of about 29 / 0.02 = 1450 steps. The cap
    // keeps the cast within a 32-bit long.
    if (paying > static_cast<double>(hold_)) hold_ = paying < 1e9 ? static_cast<long>(paying) + 1 : 1000000000L;
  }
}

void ThreadTrial::measured(double seconds, int free) {
  if (most_ == 1) return;
  if (!in_trial_) {
    if (++held_ < hold_) return;
    // Doubles up to last_hold; a longer hold set by a dear trial stays as it is.
    hold_ = hold_ < last_hold ? std::min(2 * hold_, last_hold) : hold_;
    start_trial(free);
    if (ceiling_ == 1) end_trial();
    return;
  }
  // During the first trial settled_seconds_ is 0, so no excess is counted.
  if (settled_seconds_ > 0.0 && seconds > settled_seconds_) trial_excess_ += seconds - settled_seconds_;
  const bool first_candidate = threads_ == 1;
  if (steps_on_candidate_ == 0 || seconds < candidate_best_) candidate_best_ = seconds;
  ++steps_on_candidate_;
  if (!first_candidate && steps_on_candidate_ == 1 && seconds > give_up * best_seconds_) {
    end_trial();
    return;
  }
  if (steps_on_candidate_ < trial_steps) return;
  if (first_candidate) {
    best_seconds_ = candidate_best_;
  } else if (candidate_best_ < min_gain * best_seconds_) {
    best_seconds_ = candidate_best_;
    best_threads_ = threads_;
  } else {
    end_trial();
    return;
  }
  if (threads_ == ceiling_) {
    end_trial();
    return;
  }
  // With a ceiling of 15 the candidates are 1, 2, 4, 8, 15.
  threads_ = next_candidate(threads_);
  steps_on_candidate_ = 0;
}

namespace {

std::optional<ThreadTrial> trial;
double last_tick = 0.0;

// Idle and total CPU time of the machine, in clock ticks, from the first
// line of /proc/stat; read into a buffer on the stack (this runs in the step
// loop, where nothing is allocated).
struct CpuTimes {
  unsigned long long idle = 0;
  unsigned long long total = 0;
};

bool read_cpu_times(CpuTimes& times) {
  const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 4 || std::strncmp(text, "cpu ", 4) != 0) return false;
  text[n] = '\0';
  // user nice system idle iowait irq softirq steal
  unsigned long long field[8] = {};
  char* at = text + 4;
  // strtoull moves `at` past each number; fields absent from the line read as 0.
  for (int k = 0; k < 8; ++k) field[k] = std::strtoull(at, &at, 10);
  times.idle = field[3] + field[4];
  times.total = 0;
  for (unsigned long long f : field) times.total += f;
  return true;
}

CpuTimes last_times;
bool have_times = false;

// The run's own threads plus the CPUs idle since the last reading (every CPU
// counts as idle when /proc/stat cannot be read or no time has passed).
int free_cpus(int own_threads) {
  CpuTimes now;
  const bool read = read_cpu_times(now);
  // Requiring total to have grown also keeps the division below from having a zero divisor.
  const bool window = read && have_times && now.total > last_times.total;
  int free = 1 << 20;
  if (window) {
    const double idle_share =
        static_cast<double>(now.idle - last_times.idle) / static_cast<double>(now.total - last_times.total);
    // With 2 own threads and a quarter of 16 CPUs idle, this gives 2 + 4 = 6.
    free = own_threads + static_cast<int>(idle_share * static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)) + 0.5);
  }
  last_times = now;
  have_times = read;
  return free;
}

}  // namespace

void note_cpu_times() { have_times = read_cpu_times(last_times); }

void start_thread_choice(int most) {
  if (most <= 1) {
    omp_set_num_threads(1);
    return;
  }
  trial.emplace(most, free_cpus(omp_get_max_threads()));
  omp_set_num_threads(trial->threads());
  last_tick = omp_get_wtime();
}

void stop_thread_choice() { trial.reset(); }

void thread_choice_tick() {
  if (!trial) return;
  const double now = omp_get_wtime();
  // measured() uses free only when it starts a trial, so /proc/stat is left unread on other steps.
  const int free = trial->trial_due() ? free_cpus(trial->threads()) : 0;
  trial->measured(now - last_tick, free);
  omp_set_num_threads(trial->threads());
  // Read again so that the work of this tick is not charged to the next step.
  last_tick = omp_get_wtime();
}

}  // namespace covmd
