// The thread count of a run whose user has not set OMP_NUM_THREADS.
//
// Outputs are the same bits for every thread count, so the count can follow
// the machine: the run starts on one thread and, while it runs, times its
// steps (or minimiser evaluations) on the candidate counts 1, 2, 4, ... up to
// the CPUs it may use, and keeps the fastest. A trial goes up the candidates
// while each is faster than the best so far by at least min_gain, gives up
// a candidate whose first step is already twice as slow as the best, and is
// repeated after hold steps, hold doubling from first_hold to last_hold, so
// that a machine whose load changes is followed and the trials cost little.
// On a loaded machine the counts beyond the idle CPUs lose their trials and
// the run stays at the count that wins; on an idle one it climbs.
//
// ThreadTrial is the decision alone, fed with measured times; ThreadChoice
// applies it to OpenMP and takes the times from the clock.
#pragma once

namespace covmd {

class ThreadTrial {
 public:
  static constexpr int trial_steps = 3;     // steps timed per candidate; the fastest counts
  static constexpr double min_gain = 0.95;  // a larger count must be this much faster
  static constexpr double give_up = 2.0;    // a first step this much slower ends the candidate
  static constexpr long first_hold = 50;
  static constexpr long last_hold = 3200;

  // Candidates up to `most` threads (most itself included).
  explicit ThreadTrial(int most);

  int threads() const { return threads_; }  // for the next step
  // The seconds the step just made on threads() took.
  void measured(double seconds);

 private:
  void start_trial();
  void end_trial();
  int next_candidate(int count) const { return count * 2 < most_ ? count * 2 : most_; }

  int most_;
  int threads_ = 1;
  bool in_trial_ = true;
  int steps_on_candidate_ = 0;
  double candidate_best_ = 0.0;  // fastest step of the current candidate
  int best_threads_ = 1;
  double best_seconds_ = 0.0;
  long hold_ = first_hold;
  long held_ = 0;
};

// Turns the choice on (for a run without OMP_NUM_THREADS) with candidates up
// to `most` threads: the CPUs the run may use, capped at the team size of the
// system (more take no part in any region).
void start_thread_choice(int most);
void stop_thread_choice();
// Called after each step or evaluation: times it and sets the thread count
// of the next one. Does nothing unless the choice is on.
void thread_choice_tick();

}  // namespace covmd
