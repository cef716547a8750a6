// A configuration as the tools handle it: the content of coord.d in plain
// values (positions in A, velocities in A/fs, box centred on the origin).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace covmd {
class RecordReader;
}

namespace covmd::tools {

struct Atom {
  int z = 0;                          // atomic number
  std::array<double, 3> r{};          // position (A)
  int atom_class = 0;                 // 2 fixed, 1 heat bath, other values free
  std::array<double, 3> v{};          // velocity (A/fs)
};

struct Configuration {
  std::string title;
  double time = 0.0;
  double time_step = 0.2;
  std::array<double, 3> box{};
  std::array<double, 3> tilt{};  // xy, xz, yz of a tilted cell (docs/cell.md); written by write_coord_file
  std::vector<Atom> atoms;
};

// Folds every position into the box centred on the origin (a tilted cell:
// into fractional coordinates of [-1/2, 1/2]).
void fold_into_box(Configuration& c);

// Reads the box record of coord.d or xmol.d: three lengths, or the marker 0,
// three lengths and the tilts xy, xz, yz; `what` names it when the file ends.
void read_box_record(RecordReader& in, const char* what, Configuration& c);

// Writes coord.d with the engine's own writer (no generator-state record);
// throws std::runtime_error when the configuration cannot run (more than npmax
// atoms, more than eight element types, an atomic number outside 1..100, a
// box length that is not positive).
void write_coord_file(const Configuration& c, const std::string& path);

// Reads the title, time, time step, box, block A (atoms) and block B
// (velocities) of a coord.d; throws std::runtime_error naming the fault.
Configuration read_coord_file(const std::string& path);

}  // namespace covmd::tools
