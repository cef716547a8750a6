// The thread count of a run whose user has not set OMP_NUM_THREADS.
//
// Outputs are the same bits for every thread count, so the count can follow
// the machine: the run starts on one thread and, while it runs, times its
// steps (or minimiser evaluations) on the candidate counts 1, 2, 4, ... up to
// the CPUs it may use, and keeps the fastest. A trial goes up the candidates
// while each is faster than the best so far by at least min_gain, gives up
// a candidate whose first step is already twice as slow as the best, and is
// repeated after hold steps, so that a machine whose load changes is
// followed. hold doubles from first_hold to last_hold, and is longer still
// when a trial was dear: the time the trial steps took beyond the settled
// count's, over hold steps of that count, stays below trial_budget.
// A trial tries no more threads than the run's own plus the CPUs that were
// idle since the last trial (from /proc/stat): on a machine whose CPUs are
// all busy, a second thread would wait for a CPU at every barrier, and even
// one step of that costs as much as tens of steps on one thread. On an idle
// machine the trial climbs to the fastest count.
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
  static constexpr double trial_budget = 0.02;

  // Candidates up to `most` threads (most itself included), and in the first
  // trial up to `free` (the run's own thread and the idle CPUs).
  ThreadTrial(int most, int free);

  int threads() const { return threads_; }  // for the next step
  // True when the next measured() starts a trial, which will then go up to
  // its `free` threads.
  bool trial_due() const { return !in_trial_ && held_ + 1 >= hold_; }
  // The seconds the step just made on threads() took.
  void measured(double seconds, int free);

 private:
  void start_trial(int free);
  void end_trial();
  int next_candidate(int count) const { return count * 2 < ceiling_ ? count * 2 : ceiling_; }

  int most_;
  int ceiling_ = 1;  // the largest count of the current trial
  int threads_ = 1;
  bool in_trial_ = true;
  int steps_on_candidate_ = 0;
  double candidate_best_ = 0.0;  // fastest step of the current candidate
  int best_threads_ = 1;
  double best_seconds_ = 0.0;
  double settled_seconds_ = 0.0;  // step time of the count the last trial kept; 0 before
  double trial_excess_ = 0.0;     // seconds the current trial took beyond settled_seconds_
  long hold_ = first_hold;
  long held_ = 0;
};

// Takes the first reading of the CPU times, at the start of the program, so
// that the set-up is the window over which the first trial counts idle CPUs.
void note_cpu_times();
// Turns the choice on (for a run without OMP_NUM_THREADS) with candidates up
// to `most` threads: the CPUs the run may use, capped at the team size of the
// system (more take no part in any region).
void start_thread_choice(int most);
void stop_thread_choice();
// Called after each step or evaluation: times it and sets the thread count
// of the next one. Does nothing unless the choice is on.
void thread_choice_tick();

}  // namespace covmd
