// Run driver.
//
// Set-up, in this order: setin, read_data, setpp, setpc, setgle, setran,
// setbaro, par_mod, check_box, write_data1. step_index is 0 for the start-up force
// evaluation and counts 1..total_steps in the loop; snapshots and reports are
// tied to step_index, never to time. Every force evaluation and every step is
// followed by a non-finite guard, so nothing non-finite is ever written.
#include "driver/run.h"

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/finite_check.h"
#include "core/format.h"
#include "core/run_files.h"
#include "driver/read_data.h"
#include "driver/writers.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "integrate/gear.h"
#include "integrate/random.h"
#include "integrate/thermostats.h"
#include "minimize/minimize.h"

namespace covmd {
namespace {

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

void step_loop() {
  for (sim.step_index = 1; sim.step_index <= sim.total_steps; ++sim.step_index) {
    cpred();
    model();
    check_finite_energy("step", sim.step_index);
    thermos();
    ccorr();
    barostat();
    check_finite_motion("step", sim.step_index);
    if (sim.step_index % sim.snapshot_interval == 0) xmol();
    if (sim.run_mode == 5) rescale_velocities();
    if (sim.step_index % sim.report_interval == 0) write_data2();
    step_end_hook();
  }
}

}  // namespace

void set_up() {
  open_run_files();
  setin();
  read_data();
  setpp();
  setpc();
  setgle();
  setran();
  setbaro(check_box);
  par_mod();
  check_box();
  write_data1();
}

void start_dynamics() {
  setmd();
  sim.step_index = 0;
  model();
  check_finite_energy("step", 0);
  setr2();
  check_finite_motion("step", 0);
  write_data2();
  step_end_hook();
}

void setmd() {
  sim.temperature_scale = sim.moving_count == 0 ? 0.0 : sim.kelvin_per_ev / sim.moving_count;
  sim.run_time = 0.0;
  sim.list_rebuild_flag = 1;
  write_column_header();
}

void run() {
  set_up();
  if (sim.run_mode == 6) {
    run_minimisation();
  } else {
    start_dynamics();
    step_loop();
  }
  finish_output_files();
  write_data3();
}

int covmd_main() {
  clear_state();
  try {
    run();
  } catch (const FatalError& error) {
    for (const std::string& line : error.lines) print_line(line);
    discard_coord_replacement();
    close_run_files();
    return 1;
  }
  close_run_files();
  return 0;
}

}  // namespace covmd
