// Output layouts. Every fixed-width line is built with Line, every free-format
// line with FreeLine; nothing is written through any other path.
//
// output.d: an eight-line run header, then (dynamics runs only) a two-line
// column header, then one report line per reported step.
// xmol.d: per snapshot title, np 3 0 0, time and time_step, box, one line per atom.
// pair_energy.d: per snapshot one free-format line per atom: i, type index, energy.
// coord.d: the layout the input reader reads, np followed by 0 0 0, atoms in
// atom-number order, velocities in A/fs, then the generator-state record.
#include "driver/writers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/periodic.h"
#include "core/rng_hooks.h"
#include "core/run_files.h"
#include "integrate/barostat.h"
#include "integrate/deformation.h"
#include "integrate/pressure.h"
#include "parallel/checked_sum.h"

namespace covmd {
namespace {

std::string_view title() { return {sim.title, 40}; }

// Atom numbers take five columns and the atom count six, more only when np
// has more digits.
int atom_width() { return field_width(sim.np, 5); }
int count_width() { return field_width(sim.np, 6); }

// True from the creation of the replacement of coord.d until its rename.
bool replacement_pending = false;

// Title line, the four integers and the time and box lines shared by
// xmol.d and coord.d.
void write_frame_header(OutputFile& file, int second_count) {
  Line line;
  file.write_line(line.clear().text(title()).view());
  file.write_line(line.clear().i(sim.np, count_width()).i(second_count, 6).i(0, 6).i(0, 6).view());
  file.write_line(line.clear().e(sim.time, 20, 11).e(sim.time_step, 20, 11).view());
  if (cell_tilted()) {
    // The marker 0, the lengths, then the tilts on a line of their own (read_data.cpp).
    file.write_line(
        line.clear().e(0.0, 20, 11).e(sim.box[0], 20, 11).e(sim.box[1], 20, 11).e(sim.box[2], 20, 11).view());
    file.write_line(line.clear().e(sim.tilt[0], 20, 11).e(sim.tilt[1], 20, 11).e(sim.tilt[2], 20, 11).view());
    return;
  }
  file.write_line(line.clear().e(sim.box[0], 20, 11).e(sim.box[1], 20, 11).e(sim.box[2], 20, 11).view());
}

void write_vector_block(OutputFile& file, const AtomVector& v, double scale) {
  Line line;
  for (int i = 1; i <= sim.np; ++i) {
    line.clear().i(i, atom_width());
    for (int c = 0; c < 3; ++c) line.e(v[c][i] / scale, 20, 11);
    file.write_line(line.view());
  }
}

// The widths of the columns of cell.d: time, three lengths, three angles,
// nine vector components, volume, pressure, six tensor components.
constexpr int time_width = 14;
constexpr int length_width = 13;
constexpr int angle_width = 11;
constexpr int volume_width = 16;
constexpr int pressure_width = 13;

// The angle between columns j and k of h, degrees.
double cell_angle(const Cell& c, int j, int k) {
  double dot = 0.0, jj = 0.0, kk = 0.0;
  for (int m = 0; m < 3; ++m) {
    dot += c.h[m][j] * c.h[m][k];
    jj += c.h[m][j] * c.h[m][j];
    kk += c.h[m][k] * c.h[m][k];
  }
  return std::acos(std::clamp(dot / std::sqrt(jj * kk), -1.0, 1.0)) * (180.0 / M_PI);
}

double column_length(const Cell& c, int j) {
  return std::sqrt(c.h[0][j] * c.h[0][j] + c.h[1][j] * c.h[1][j] + c.h[2][j] * c.h[2][j]);
}

void write_cell_line() {
  const Cell c = current_cell();
  double p[3][3];
  step_pressure(p);
  Line line;
  line.f(sim.time, time_width, 3);
  for (int j = 0; j < 3; ++j) line.f(column_length(c, j), length_width, 6);
  line.f(cell_angle(c, 1, 2), angle_width, 5).f(cell_angle(c, 0, 2), angle_width, 5).f(cell_angle(c, 0, 1), angle_width, 5);
  for (int j = 0; j < 3; ++j)
    for (int m = 0; m < 3; ++m) line.f(c.h[m][j], length_width, 6);
  line.f(volume(c), volume_width, 4);
  const double gpa = gpa_per_ev_per_a3;
  line.f((p[0][0] + p[1][1] + p[2][2]) / 3.0 * gpa, pressure_width, 6);
  for (const double component : {p[0][0], p[1][1], p[2][2], p[1][2], p[0][2], p[0][1]})
    line.f(component * gpa, pressure_width, 6);
  files.cell.write_line(line.view());
  files.cell.flush();
}

}  // namespace

void open_cell_report() {
  OutputFile& out = files.cell;
  if (!out.open(cell_report_name)) throw FatalError(out.failure("create"));
  std::string_view name = title();
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  out.write_line(Line()
                     .text("# cell of ")
                     .text(name)
                     .text(": time fs; a b c A; alpha beta gamma degrees; vectors A; volume A^3; ")
                     .text("pressure and tensor GPa, compression positive")
                     .view());
  std::string header = "#";
  const auto column = [&header](const char* name, int width) {
    const std::string text(name);
    header += std::string(std::max<int>(1, width - static_cast<int>(text.size()) - (header == "#" ? 1 : 0)), ' ');
    header += text;
  };
  column("time", time_width);
  for (const char* name : {"a", "b", "c"}) column(name, length_width);
  for (const char* name : {"alpha", "beta", "gamma"}) column(name, angle_width);
  for (const char* name : {"a_x", "a_y", "a_z", "b_x", "b_y", "b_z", "c_x", "c_y", "c_z"}) column(name, length_width);
  column("volume", volume_width);
  for (const char* name : {"pressure", "P_xx", "P_yy", "P_zz", "P_yz", "P_xz", "P_xy"}) column(name, pressure_width);
  out.write_line(header);
  out.flush();
}

void write_data1() {
  OutputFile& out = files.output;
  Line line;
  out.write_line(line.clear().text("*CLASSICAL DYNAMICS SIMULATION OF ").text(title()).view());
  out.write_line("");
  out.write_line(line.clear()
                     .text("TOTAL STEPS= ")
                     .i(sim.total_steps, 6)
                     .text(" DATA WRITTEN EVERY ")
                     .i(sim.report_interval, 4)
                     .text(" STEPS")
                     .view());
  out.write_line("");
  out.write_line(line.clear()
                     .text("UNITS OF LENGTH, MASS, TIME AND ENERGY:")
                     .i(1, 2)
                     .text(" A ")
                     .i(1, 2)
                     .text(" AMU ")
                     .i(1, 2)
                     .text(" fs ")
                     .f(sim.energy_unit, 8, 4)
                     .text(" eV")
                     .view());
  out.write_line("");
  out.write_line(line.clear()
                     .text("LANGEVIN PARAMETERS: ")
                     .f(sim.target_temperature, 12, 3)
                     .text(" k PSEED= ")
                     .f(sim.PSEED, 9, 6)
                     .view());
  out.write_line("");
  out.flush();
}

void write_column_header() {
  files.output.write_line(Line()
                              .text("  STEP ")
                              .text("   ENERGY(eV)  ")
                              .text(" P ENERGY(eV) ")
                              .text("   T      ")
                              .text("TSTEP(fs) TIME(fs)")
                              .view());
  files.output.write_line("");
}

void write_data2() {
  MotionSum twice_kinetic;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i)
      twice_kinetic.add(sim.type_mass[sim.atom_type[i]] * (sim.deriv1[c][i] * sim.deriv1[c][i]));
  const double s = twice_kinetic.total();
  const double kinetic = s / (4.0 * sim.half_dt_squared) * sim.energy_unit;
  const double total = kinetic + sim.potential_energy;
  const double temperature = sim.temperature_scale * s / 6.0 / sim.half_dt_squared * sim.energy_unit;

  Line line;
  line.i(sim.step_index, 6).f(total / sim.np, 14, 8).f(sim.potential_energy / sim.np, 14, 8).f(temperature, 10, 3);
  const int first_four = static_cast<int>(line.view().size());
  line.f(sim.time_step, 9, 3).f(sim.run_time, 9, 3);
  files.output.write_line(line.view());
  files.output.flush();
  if (files.cell.is_open()) write_cell_line();

  // About thirty lines on standard output per run, step 0 always among them.
  const long long interval = std::max((static_cast<long long>(sim.total_steps) + 15) / 30, 1LL);
  if (sim.step_index % interval == 0) print_line(line.view().substr(0, first_four));
}

void xmol() {
  OutputFile& out = files.xmol;
  write_frame_header(out, 3);
  Line line;
  for (int i = 1; i <= sim.np; ++i) {
    line.clear().i(i, atom_width()).i(sim.type_number[sim.atom_type[i]], 5);
    for (int c = 0; c < 3; ++c) line.e(sim.position[c][i], 20, 11);
    out.write_line(line.view());
  }
  out.flush();

  for (int i = 1; i <= sim.np; ++i)
    files.pair_energy.write(FreeLine().integer(i).integer(sim.atom_type[i]).real(sim.atom_energy[i]).view());
  files.pair_energy.flush();
}

void write_configuration(OutputFile& out) {
  write_frame_header(out, 0);
  Line line;
  for (int i = 1; i <= sim.np; ++i) {
    line.clear().i(i, atom_width()).i(sim.type_number[sim.atom_type[i]], 5);
    for (int c = 0; c < 3; ++c) line.e(sim.position[c][i], 20, 11);
    // Three columns as a rule; a wider class keeps one blank before it, apart from z.
    line.i(sim.atom_class[i], field_width(sim.atom_class[i], 2) + 1);
    out.write_line(line.view());
  }
  write_vector_block(out, sim.deriv1, sim.time_step);
  write_vector_block(out, sim.deriv2, 1.0);
  write_vector_block(out, sim.deriv3, 1.0);
  write_vector_block(out, sim.deriv4, 1.0);
}

namespace {

// The exact record: the bits of every value of the configuration, each double
// as the two signed 32-bit halves of its encoding (as the generator state).
void write_exact_record(OutputFile& out) {
  out.write_line(exact_record_marker);
  Line line;
  int low = 0;
  int high = 0;
  const auto bits = [&](double value) {
    split_bits(value, low, high);
    line.i(low, 12).i(high, 12);
  };
  line.clear();
  bits(sim.time);
  bits(sim.time_step);
  for (double b : sim.box) bits(b);
  if (cell_tilted())
    for (double t : sim.tilt) bits(t);
  out.write_line(line.view());
  for (int i = 1; i <= sim.np; ++i) {
    line.clear().i(i, atom_width());
    for (const AtomVector* v : {&sim.position, &sim.deriv1, &sim.deriv2, &sim.deriv3, &sim.deriv4})
      for (int c = 0; c < 3; ++c) bits((*v)[c][i]);
    out.write_line(line.view());
  }
}

// Forces the rename of the replacement into the directory to the disk.
void sync_directory() {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0) return;
  ::fsync(directory);
  ::close(directory);
}

}  // namespace

void replace_coord(bool exact) {
  OutputFile& out = files.coord_out;
  if (!out.open(coord_replacement_path)) throw FatalError(out.failure("create"));
  replacement_pending = true;
  write_configuration(out);
  coord_write_hook();
  coord_write_barostat();
  coord_write_deformation();
  if (exact) write_exact_record(out);
  try {
    out.sync();
  } catch (const FatalError&) {
    discard_coord_replacement();
    throw;
  }
  if (!out.close()) {
    const std::string message = out.failure("write");
    discard_coord_replacement();
    throw FatalError(message);
  }
  if (std::rename(coord_replacement_path, "coord.d") != 0) {
    const std::string message = std::string("cannot replace coord.d by ") + coord_replacement_path + ": " +
                                std::strerror(errno);
    discard_coord_replacement();
    throw FatalError(message);
  }
  replacement_pending = false;
  sync_directory();
}

void write_data3() { replace_coord(barostat_state.enabled || deformation.active); }

void discard_coord_replacement() {
  if (!replacement_pending) return;
  files.coord_out.close();
  std::remove(coord_replacement_path);
  replacement_pending = false;
}

}  // namespace covmd
