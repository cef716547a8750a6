// Run driver.
//
// Set-up, in this order: the inputs opened, options.d, setin, read_data,
// setpp, setpc, setgle, setran, setbaro, setdeform, par_mod, check_box, then
// the outputs created (cell.d too when the barostat moves the cell, strain.d
// when the cell is deformed) and write_data1. step_index is 0 for the start-up force evaluation
// and counts 1..total_steps in the loop; snapshots and reports are tied to
// step_index, never to time. Every force evaluation and every step is
// followed by a non-finite guard, so nothing non-finite is ever written.
//
// At the end of a step: a checkpoint of coord.d every checkpoint_interval
// steps, and the end of the loop when a stop signal has come.
#include "driver/run.h"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/finite_check.h"
#include "core/format.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/stop_request.h"
#include "core/team.h"
#include "core/thread_choice.h"
#include "domain/atom_exchange.h"
#include "driver/ranks_run.h"
#include "driver/read_data.h"
#include "driver/stop_signals.h"
#include "driver/writers.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "integrate/deformation.h"
#include "integrate/gear.h"
#include "integrate/random.h"
#include "integrate/thermostats.h"
#include "minimize/minimize.h"
#include "parallel/ranks.h"

namespace covmd {
namespace {

// The CPUs OpenMP would use, when the run chooses its own thread count (no
// OMP_NUM_THREADS); 0 when the environment sets the count.
int cpus_to_choose_from = 0;

void start_choosing_threads() {
  if (cpus_to_choose_from > 0)
    start_thread_choice(std::min(cpus_to_choose_from, std::max(1, sim.np / atoms_per_thread)));
}

void run_minimisation() {
  sim.total_steps = 1;
  minimize();
  check_finite_motion("the end of the minimisation", -1);
  print_line(FreeLine().text("minimum energy= ").real(sim.potential_energy).view());
}

// The velocity rescaling of run mode 5, and the non-finite guard again: the
// rescaling comes after the step's guard, and a negative target temperature
// makes its factor not a number.
void rescale_velocities() {
  bere();
  check_finite_motion("step", sim.step_index);
}

// coord.d of the step just made, with its exact record, so that a run
// killed later loses no more than the steps since.
void write_checkpoint() { replace_coord(true); }

// A move of the cell that the box check refused: coord.d gets the
// configuration as it stands, that of the step before the move, exactly.
void keep_configuration_before_move() { replace_coord(true); }

bool checkpoint_due() {
  const int interval = run_options.checkpoint_interval;
  return interval > 0 && sim.step_index % interval == 0 && sim.step_index < sim.total_steps;
}

// The steps; false when a stop signal ended them before the last.
bool step_loop() {
  for (sim.step_index = 1; sim.step_index <= sim.total_steps; ++sim.step_index) {
    cpred();
    exchange_atoms();
    compute_forces();
    check_finite_energy("step", sim.step_index);
    thermos();
    ccorr();
    barostat();
    deform_cell();
    check_finite_motion("step", sim.step_index);
    if (sim.step_index % sim.snapshot_interval == 0) xmol();
    if (sim.run_mode == run_mode::bath_rescaling) rescale_velocities();
    if (sim.step_index % sim.report_interval == 0) write_data2();
    if (sim.step_index % sim.report_interval == 0) write_strain();
    step_end_hook();
    if (checkpoint_due()) write_checkpoint();
    thread_choice_tick();
    if (stop_requested_on_some_rank() && sim.step_index < sim.total_steps) return false;
  }
  return true;
}

}  // namespace

void set_up() {
  read_inputs();
  agree_on_failure([] {
    refuse_unbuilt_on_ranks();
    setpp();
    setpc();
    setgle();
    setran();
    setbaro(CellHooks{check_box, keep_configuration_before_move});
    setdeform(CellHooks{check_box, keep_configuration_before_move});
    par_mod();
    check_box();
  });
  start_distribution();
  sum_terms_over_ranks();
  split_bond_order_units();
  // Rank 0 writes the files; on the other ranks they stay closed, and writing to them does nothing.
  if (ranks::self() == 0) {
    open_output_files();
    if (barostat_state.active) open_cell_report();
    open_strain_file();
  }
  write_data1();
}

void start_dynamics() {
  setmd();
  sim.step_index = 0;
  exchange_atoms();
  compute_forces();
  check_finite_energy("step", 0);
  setr2();
  check_finite_motion("step", 0);
  write_data2();
  measure_strain();
  write_strain();
  step_end_hook();
}

void setmd() {
  const int moving = system_moving_count();
  sim.temperature_scale = moving == 0 ? 0.0 : sim.kelvin_per_ev / moving;
  sim.run_time = 0.0;
  sim.list_rebuild_flag = 1;
  write_column_header();
}

bool run() {
  set_up();
  bool complete = true;
  if (sim.run_mode == run_mode::minimisation) {
    start_choosing_threads();
    run_minimisation();
    complete = !stop_requested();
  } else {
    start_dynamics();
    start_choosing_threads();
    complete = step_loop();
  }
  stop_thread_choice();
  finish_output_files();
  finish_strain_file();
  if (complete) {
    write_data3();
  } else {
    // The rest of the run continues from this coord.d bit for bit.
    replace_coord(true);
  }
  return complete;
}

int covmd_main() {
  clear_state();
  catch_stop_signals();
  // Without OMP_NUM_THREADS the set-up runs on one thread and the steps on
  // the count chosen by timing them (core/thread_choice.h).
  cpus_to_choose_from = 0;
  if (std::getenv("OMP_NUM_THREADS") == nullptr) {
    cpus_to_choose_from = omp_get_max_threads();
    omp_set_num_threads(1);
    note_cpu_times();
  }
  int status = 0;
  try {
    if (!run()) {
      FreeLine line;
      line.text("stopped early by ").text(signal_name(stop_signal));
      if (sim.run_mode == run_mode::minimisation)
        line.text(" during the minimisation: coord.d holds the lowest energy found");
      else
        line.text(" after step").integer(sim.step_index).text(" of").integer(sim.total_steps);
      print_line(line.view());
      status = stopped_early_status;
    }
  } catch (const FatalError& error) {
    if (several_ranks() && !error.every_rank) {
      // One rank alone has failed, perhaps while the others wait for it: it
      // writes the message and ends them all.
      for (const std::string& line : error.lines) std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      discard_coord_replacement();
      ranks::abort_all(1);
    }
    for (const std::string& line : error.lines) print_line(line);
    discard_coord_replacement();
    status = 1;
  }
  close_run_files();
  deformation.file.close();
  // The screen is the run's log: a report that could not be written fails the run.
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout)) {
    std::fprintf(stderr, "cannot write the standard output%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(errno));
    if (status == 0) status = 1;
  }
  release_stop_signals();
  return status;
}

}  // namespace covmd
