// Starting configurations for covmd: crystals, fluids, molecules in a box,
// imported XYZ files, atom classes and initial velocities. Every builder
// returns positions folded into a box centred on the origin.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/configuration.h"

namespace covmd::tools {

enum class Lattice { diamond, graphene, graphite, fcc };

// n1 x n2 x n3 conventional cells of `lattice` with lattice constant `a`
// (for graphene and graphite: the C-C bond length); element z. A graphene
// sheet lies in the xy plane of a box `vacuum` high.
Configuration build_crystal(Lattice lattice, int z, double a, int n1, int n2, int n3, double vacuum);

// `count` atoms of element z placed at random in a cubic box of side `side`,
// no two closer than `min_distance`; throws when they do not fit.
Configuration build_fluid(int z, int count, double side, double min_distance, std::uint64_t seed);

struct MoleculeCount {
  std::string name;  // methane, ethane, ethylene, acetylene, benzene
  int count;
};
// Molecules on a cubic grid in a box of `box` lengths, each turned by a random rotation.
Configuration build_molecules(const std::vector<MoleculeCount>& molecules, const std::array<double, 3>& box,
                              std::uint64_t seed);
// Names of the built-in molecules.
std::vector<std::string> molecule_names();

// Reads a standard or extended XYZ file. An extended file's Lattice gives the
// box (it must be orthorhombic); `box`, when given, replaces it and must be
// positive, and a file without a Lattice needs it.
Configuration import_xyz(const std::string& path, const std::optional<std::array<double, 3>>& box);

// Classes by height: atoms within `fixed` of the lowest z get class 2, the next
// `bath` above them class 1; every other atom gets `other_class`.
void assign_classes(Configuration& c, double fixed, double bath, int other_class);

// Gaussian velocities for temperature T (K) on the moving atoms, total momentum
// zero, scaled so that covmd reports exactly T at step 0; fixed atoms stay at rest.
void draw_velocities(Configuration& c, double temperature, std::uint64_t seed);

// The temperature covmd reports for these velocities (kinetic energy of all
// atoms over the moving atoms, 11605 K per eV).
double reported_temperature(const Configuration& c);

}  // namespace covmd::tools
