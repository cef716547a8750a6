/*
 * Streams snapshots one at a time from two record files into extended-XYZ output. Each pass of the
 * loop reads a frame, then that frame's energies if wanted, and writes both before the next is
 * read, so one frame is held at a time. The two readers share no index and must advance in step.
 */
#include "tools/xyz/snapshots.h"

#include <stdexcept>
#include <vector>

#include "core/common_n.h"
#include "core/record_reader.h"
#include "tools/common/atom_numbers.h"
#include "tools/common/errors.h"
#include "tools/common/xyz.h"

namespace covmd::tools {
namespace {

// One xmol.d frame: title, "np 3 0 0", time and time step, box, then i Z x y z per atom.
bool read_frame(RecordReader& in, Configuration& c) {
  std::string title;
  // Running out of input here, before a title, is the normal end of the trajectory and stops the
  // caller's loop.
  if (!in.read_line(title, 40)) return false;
  c.title = title;
  int n = 0;
  in.require("a snapshot header", n);
  // Checked before the atoms are made room for: covmd never writes more than npmax.
  if (n < 1 || n > npmax) in.fail("atom count " + std::to_string(n) + " outside 1.." + std::to_string(npmax));
  in.require("a snapshot time record", c.time, c.time_step);
  read_box_record(in, "a snapshot box record", c);
  c.atoms.assign(n, Atom{});
  AtomNumbers numbers(n);
  for (int k = 0; k < n; ++k) {
    int i = 0, z = 0;
    double r[3];
    in.require("a snapshot", i, z, r[0], r[1], r[2]);
    // The slot comes from the record's own atom number, not from k.
    Atom& a = c.atoms[numbers.take(in, i, "a snapshot")];
    a.z = z;
    for (int d = 0; d < 3; ++d) a.r[d] = r[d];
  }
  return true;
}

void read_energies(RecordReader& in, int n, std::vector<double>& energies) {
  energies.assign(n, 0.0);
  AtomNumbers numbers(n);
  // The count comes from the xmol frame: with 5 atoms per frame, the second frame's energies start
  // at the sixth record.
  for (int k = 0; k < n; ++k) {
    int i = 0, type = 0;
    double e = 0.0;
    in.require("an energy block", i, type, e);
    energies[numbers.take(in, i, "an energy block")] = e;
  }
}

}  // namespace

int convert_snapshots(const std::string& xmol_path, const std::string& energy_path, std::FILE* out) {
  RecordReader xmol, energy;
  if (!xmol.open(xmol_path, xmol_path)) throw std::runtime_error("cannot open " + xmol_path);
  const bool with_energies = !energy_path.empty();
  if (with_energies && !energy.open(energy_path, energy_path)) throw std::runtime_error("cannot open " + energy_path);
  int frames = 0;
  try {
    Configuration c;
    std::vector<double> energies;
    while (read_frame(xmol, c)) {
      if (with_energies) read_energies(energy, static_cast<int>(c.atoms.size()), energies);
      write_extxyz_frame(out, c, with_energies ? &energies : nullptr, false);
      ++frames;
    }
  } catch (const FatalError& e) {
    // Rethrown as a standard exception, which main catches to remove its partial output.
    throw std::runtime_error(message_of(e));
  }
  return frames;
}

}  // namespace covmd::tools
