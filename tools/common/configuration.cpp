/*
 * Writes a Configuration as a coordinate file, reads one back, and folds positions into the cell.
 * Writing fills the global sim and lets write_configuration print it, so it replaces whatever
 * simulation state the process held. Reading builds its result directly from the records and
 * leaves conversion of reader failures to one catch block.
 */
#include "tools/common/configuration.h"

#include <cmath>
#include <stdexcept>

#include "core/common_n.h"
#include "core/periodic.h"
#include "core/record_reader.h"
#include "core/run_files.h"
#include "driver/writers.h"
#include "tools/common/atom_numbers.h"
#include "tools/common/elements.h"
#include "tools/common/errors.h"

namespace covmd::tools {
namespace {

// Type index of atomic number z, assigning 5..8 to new elements in order of appearance.
int type_of(int z) {
  // Slot 0 means that the element has no type yet, so type numbers start at 1.
  if (sim.type_slot[z] != 0) return sim.type_slot[z];
  if (sim.type_count == NTYPES)
    throw std::runtime_error("more than " + std::to_string(NTYPES) + " element types (" +
                             std::to_string(NTYPES - 4) + " besides C, H, Si and Ge)");
  // write_coord_file sets the count to 4 beforehand, so the first new element becomes type 5.
  const int t = ++sim.type_count;
  sim.type_slot[z] = t;
  sim.type_number[t] = z;
  return t;
}

}  // namespace

void fold_into_box(Configuration& c) {
  // One nonzero tilt is enough to couple the axes; otherwise each coordinate folds on its own box
  // length.
  if (c.tilt[0] != 0.0 || c.tilt[1] != 0.0 || c.tilt[2] != 0.0) {
    const TiltedImage cell({c.box[0], c.box[1], c.box[2]}, {c.tilt[0], c.tilt[1], c.tilt[2]});
    for (Atom& a : c.atoms) cell.fold(a.r[0], a.r[1], a.r[2]);
    return;
  }
  for (Atom& a : c.atoms)
    for (int k = 0; k < 3; ++k) a.r[k] = fold(a.r[k], c.box[k]);
}

// Accepts two forms: "20 20 30" is an untilted box, while "0 20 20 30 1 0 0" gives the same
// lengths with tilts 1, 0, 0. The tilts are reset first, so a reused Configuration keeps none from
// before.
void read_box_record(RecordReader& in, const char* what, Configuration& c) {
  in.begin_record();
  c.tilt = {0.0, 0.0, 0.0};
  if (!in.read(c.box[0])) in.ends_early(what);
  // The marker 0 of a tilted cell: the lengths and the tilts follow.
  const bool tilted = c.box[0] == 0.0;
  if (tilted && !in.read(c.box[0])) in.ends_early(what);
  if (!in.read(c.box[1]) || !in.read(c.box[2])) in.ends_early(what);
  if (tilted && !(in.read(c.tilt[0]) && in.read(c.tilt[1]) && in.read(c.tilt[2]))) in.ends_early(what);
}

void write_coord_file(const Configuration& c, const std::string& path) {
  const int n = static_cast<int>(c.atoms.size());
  if (n < 1) throw std::runtime_error("the configuration has no atoms");
  if (n > npmax)
    throw std::runtime_error(std::to_string(n) + " atoms is more than covmd's capacity of " +
                             std::to_string(npmax));
  for (int k = 0; k < 3; ++k)
    if (!(c.box[k] > 0.0) || !std::isfinite(c.box[k]))
      throw std::runtime_error("box lengths must be positive and finite");
  // Velocities are stored multiplied by the time step, so a zero step would erase them.
  if (c.time_step == 0.0) throw std::runtime_error("the time step must not be zero");
  // The title is the first line of the file: a line break in it would shift every record.
  if (c.title.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error("the title must not contain a line break");
  // A value out of the number format would be written as asterisks that no reader takes.
  if (!std::isfinite(c.time) || !std::isfinite(c.time_step))
    throw std::runtime_error("the time or the time step is not finite");
  // The product is tested as well because two finite factors can overflow, such as 1e200 times
  // 1e200.
  for (const Atom& a : c.atoms)
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(a.r[k]) || !std::isfinite(a.v[k]) || !std::isfinite(a.v[k] * c.time_step))
        throw std::runtime_error("a position or velocity is not finite");

  // The checks above run before this point, so their failures leave sim as it was. The element
  // checks in the loop below throw when it has already been overwritten.
  clear_state();
  setin();
  sim.type_count = 4;
  sim.np = n;
  // sim.title takes exactly 40 characters, cut or padded with blanks, and copy adds no terminating
  // null.
  std::string title = c.title.substr(0, 40);
  title.resize(40, ' ');
  title.copy(sim.title, 40);
  sim.time = c.time;
  sim.time_step = c.time_step;
  for (int k = 0; k < 3; ++k) {
    sim.box[k] = c.box[k];
    sim.tilt[k] = c.tilt[k];
  }
  // The sim arrays count atoms from 1, the vector from 0.
  for (int i = 1; i <= n; ++i) {
    const Atom& a = c.atoms[i - 1];
    // Must come before type_of, which uses z as an array index.
    if (a.z < 1 || a.z > max_element) throw std::runtime_error("atomic number " + std::to_string(a.z) + " outside 1..100");
    sim.atom_type[i] = type_of(a.z);
    sim.atom_class[i] = a.atom_class;
    for (int k = 0; k < 3; ++k) {
      sim.position[k][i] = a.r[k];
      sim.deriv1[k][i] = a.v[k] * c.time_step;
    }
  }
  OutputFile out;
  if (!out.open(path)) throw std::runtime_error("cannot create " + path);
  write_configuration(out);
  // A failure reported only on closing still counts as a failed write.
  if (!out.close()) throw std::runtime_error("cannot write " + path);
}

Configuration read_coord_file(const std::string& path) {
  RecordReader in;
  if (!in.open(path, path)) throw std::runtime_error("cannot open " + path);
  Configuration c;
  try {
    if (!in.read_line(c.title, 40)) in.ends_early("the title");
    c.title = c.title.substr(0, 40);
    int n = 0;
    in.require("the atom count", n);
    // Checked before the count sizes the atom vector and the two trackers.
    if (n < 1 || n > npmax) in.fail("atom count " + std::to_string(n) + " outside 1.." + std::to_string(npmax));
    in.require("the time record", c.time, c.time_step);
    read_box_record(in, "the box record", c);
    c.atoms.resize(n);
    // Each block has its own tracker, since every atom number must occur once in both.
    AtomNumbers atoms(n), velocities(n);
    for (int k = 0; k < n; ++k) {
      int i = 0;
      Atom a;
      in.require("the atom block", i, a.z, a.r[0], a.r[1], a.r[2], a.atom_class);
      // Records may come in any order: the number decides the place, so atom 3 goes to index 2.
      c.atoms[atoms.take(in, i, "the atom block")] = a;
    }
    for (int k = 0; k < n; ++k) {
      int i = 0;
      double v[3];
      in.require("the velocity block", i, v[0], v[1], v[2]);
      const std::size_t at = velocities.take(in, i, "the velocity block");
      for (int d = 0; d < 3; ++d) c.atoms[at].v[d] = v[d];
    }
  } catch (const FatalError& e) {
    // Callers of the tools then have a single exception type to handle, whether opening or parsing
    // failed.
    throw std::runtime_error(message_of(e));
  }
  return c;
}

}  // namespace covmd::tools
