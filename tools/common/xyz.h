// Extended XYZ frames: line 1 the atom count, line 2 the Lattice, Properties
// and Time keys, then one line per atom (species, position and, when given,
// velocity and per-atom energy).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/configuration.h"

namespace covmd::tools {

// Writes one frame; `energies` (one per atom, eV) and the velocities are optional columns.
void write_extxyz_frame(std::FILE* out, const Configuration& c, const std::vector<double>* energies,
                        bool with_velocities);

// Reads the first frame of a standard or extended XYZ file: species (symbol or
// atomic number) and positions; the Lattice key, when present and
// orthorhombic, gives the box. Throws std::runtime_error naming the line.
Configuration read_xyz_frame(const std::string& path, bool& has_lattice);

}  // namespace covmd::tools
