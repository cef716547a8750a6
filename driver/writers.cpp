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
#include "core/held_atoms.h"
#include "core/periodic.h"
#include "core/rng_hooks.h"
#include "core/run_files.h"
#include "domain/atom_order.h"
#include "integrate/barostat.h"
#include "integrate/deformation.h"
#include "integrate/pressure.h"
#include "parallel/checked_sum.h"
#include "parallel/rank_sum.h"

namespace covmd {
namespace {

std::string_view title() { return {sim.title, 40}; }

// Atom numbers take five columns and the atom count six, more only when np
// has more digits.
int atom_width() { return field_width(system_np(), 5); }
int count_width() { return field_width(system_np(), 6); }

// On several ranks rank 0 writes the files; the others only send their atoms.
bool writes_files() { return ranks::self() == 0; }

// True from the creation of the replacement of coord.d until its rename.
bool replacement_pending = false;

// Title line, the four integers and the time and box lines shared by
// xmol.d and coord.d.
void write_frame_header(OutputFile& file, int second_count) {
  Line line;
  file.write_line(line.clear().text(title()).view());
  file.write_line(line.clear().i(system_np(), count_width()).i(second_count, 6).i(0, 6).i(0, 6).view());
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
  in_atom_order(
      3, [&v](int i, double* values) { for (int c = 0; c < 3; ++c) values[c] = v[c][i]; },
      [&](int number, const double* values) {
        line.clear().i(number, atom_width());
        for (int c = 0; c < 3; ++c) line.e(values[c] / scale, 20, 11);
        file.write_line(line.view());
      });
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

// The line of cell.d for the pressure tensor p.
void write_cell_line(const double (&p)[3][3]) {
  const Cell c = current_cell();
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
  const bool all_owned = !several_ranks();
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i)
      if (all_owned || sim.atom_owned[i])
        twice_kinetic.add(sim.type_mass[sim.atom_type[i]] * (sim.deriv1[c][i] * sim.deriv1[c][i]));
  sum_over_ranks(twice_kinetic);
  const double s = twice_kinetic.value();
  const double kinetic = s / (4.0 * sim.half_dt_squared) * sim.energy_unit;
  const double total = kinetic + sim.potential_energy;
  const double temperature = sim.temperature_scale * s / 6.0 / sim.half_dt_squared * sim.energy_unit;
  // The cell report's pressure takes a sum over every rank's atoms.
  double p[3][3] = {};
  if (barostat_state.active) step_pressure(p);
  if (!writes_files()) return;

  const int np = system_np();
  Line line;
  line.i(sim.step_index, 6).f(total / np, 14, 8).f(sim.potential_energy / np, 14, 8).f(temperature, 10, 3);
  const int first_four = static_cast<int>(line.view().size());
  line.f(sim.time_step, 9, 3).f(sim.run_time, 9, 3);
  files.output.write_line(line.view());
  files.output.flush();
  if (files.cell.is_open()) write_cell_line(p);

  // About thirty lines on standard output per run, step 0 always among them.
  const long long interval = std::max((static_cast<long long>(sim.total_steps) + 15) / 30, 1LL);
  if (sim.step_index % interval == 0) print_line(line.view().substr(0, first_four));
}

// Type index, class and position of atom i, for the atom lines of xmol.d and coord.d.
void fill_atom_line(int i, double* values) {
  values[0] = sim.atom_type[i];
  values[1] = sim.atom_class[i];
  for (int c = 0; c < 3; ++c) values[2 + c] = sim.position[c][i];
}

// The atom number, the atomic number and the position of an atom line.
Line& start_atom_line(Line& line, int number, const double* values) {
  line.clear().i(number, atom_width()).i(sim.type_number[static_cast<int>(values[0])], 5);
  for (int c = 0; c < 3; ++c) line.e(values[2 + c], 20, 11);
  return line;
}

void xmol() {
  OutputFile& out = files.xmol;
  write_frame_header(out, 3);
  Line line;
  in_atom_order(5, fill_atom_line, [&](int number, const double* values) {
    out.write_line(start_atom_line(line, number, values).view());
  });
  out.flush();

  in_atom_order(
      2,
      [](int i, double* values) {
        values[0] = sim.atom_type[i];
        values[1] = sim.atom_energy[i];
      },
      [](int number, const double* values) {
        files.pair_energy.write(
            FreeLine().integer(number).integer(static_cast<int>(values[0])).real(values[1]).view());
      });
  files.pair_energy.flush();
}

void write_configuration(OutputFile& out) {
  write_frame_header(out, 0);
  Line line;
  in_atom_order(5, fill_atom_line, [&](int number, const double* values) {
    start_atom_line(line, number, values);
    // Three columns as a rule; a wider class keeps one blank before it, apart from z.
    const int atom_class = static_cast<int>(values[1]);
    line.i(atom_class, field_width(atom_class, 2) + 1);
    out.write_line(line.view());
  });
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
  in_atom_order(
      15,
      [](int i, double* values) {
        for (const AtomVector* v : {&sim.position, &sim.deriv1, &sim.deriv2, &sim.deriv3, &sim.deriv4})
          for (int c = 0; c < 3; ++c) *values++ = (*v)[c][i];
      },
      [&](int number, const double* values) {
        line.clear().i(number, atom_width());
        for (int k = 0; k < 15; ++k) bits(values[k]);
        out.write_line(line.view());
      });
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
  // Rank 0 writes; the other ranks leave `out` closed, where writing does nothing.
  if (writes_files()) {
    if (!out.open(coord_replacement_path)) throw FatalError(out.failure("create"));
    replacement_pending = true;
  }
  write_configuration(out);
  coord_write_hook();
  coord_write_barostat();
  coord_write_deformation();
  if (exact) write_exact_record(out);
  if (!writes_files()) return;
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
