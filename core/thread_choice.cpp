#include "core/thread_choice.h"

#include <omp.h>

#include <optional>

namespace covmd {

ThreadTrial::ThreadTrial(int most) : most_(most < 1 ? 1 : most) { start_trial(); }

void ThreadTrial::start_trial() {
  in_trial_ = true;
  threads_ = 1;
  steps_on_candidate_ = 0;
  candidate_best_ = 0.0;
  best_threads_ = 1;
  best_seconds_ = 0.0;
}

void ThreadTrial::end_trial() {
  in_trial_ = false;
  threads_ = best_threads_;
  held_ = 0;
}

void ThreadTrial::measured(double seconds) {
  if (most_ == 1) return;
  if (!in_trial_) {
    if (++held_ < hold_) return;
    if (hold_ < last_hold) hold_ *= 2;
    start_trial();
    return;
  }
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
  if (threads_ == most_) {
    end_trial();
    return;
  }
  threads_ = next_candidate(threads_);
  steps_on_candidate_ = 0;
}

namespace {

std::optional<ThreadTrial> trial;
double last_tick = 0.0;

}  // namespace

void start_thread_choice(int most) {
  if (most <= 1) {
    omp_set_num_threads(1);
    return;
  }
  trial.emplace(most);
  omp_set_num_threads(trial->threads());
  last_tick = omp_get_wtime();
}

void stop_thread_choice() { trial.reset(); }

void thread_choice_tick() {
  if (!trial) return;
  const double now = omp_get_wtime();
  trial->measured(now - last_tick);
  omp_set_num_threads(trial->threads());
  last_tick = omp_get_wtime();
}

}  // namespace covmd
