/*
 * Fills a box with randomly turned copies of small hydrocarbon molecules. build_molecules fetches
 * one geometry for each requested kind, checks the total atom count, then gives each copy its own
 * site of a cubic grid and its own random rotation. Sites are filled in request order, so kinds
 * are not mixed; the seed affects orientations only.
 */
#include <cmath>
#include <random>
#include <stdexcept>

#include "core/common_n.h"
#include "tools/build/builders.h"

namespace covmd::tools {
namespace {

// An atom of a molecule relative to its centre, in A. z is the atomic number, which is why the
// third coordinate is called z_coord.
struct Site {
  int z;
  double x, y, z_coord;
};

// Geometries with standard bond lengths (A), centred on the origin.
std::vector<Site> molecule(const std::string& name) {
  const double ch = 1.09;
  if (name == "methane") {
    // Alternate corners of a cube with half-edge s lie s * sqrt(3) = 1.09 A from the carbon and
    // form a tetrahedron; s is about 0.629.
    const double s = ch / std::sqrt(3.0);
    return {{6, 0, 0, 0}, {1, s, s, s}, {1, -s, -s, s}, {1, -s, s, -s}, {1, s, -s, -s}};
  }
  if (name == "ethane") {
    // Staggered, tetrahedral angles: each H is 1.09 A from its carbon.
    const double cc = 1.54, cos_t = 1.0 / 3.0, sin_t = std::sqrt(8.0) / 3.0;
    std::vector<Site> m = {{6, 0, 0, cc / 2}, {6, 0, 0, -cc / 2}};
    // The lower hydrogens are turned by a further 60 degrees, which puts each between two upper
    // ones.
    for (int k = 0; k < 3; ++k) {
      const double phi = 2.0 * M_PI * k / 3.0;
      m.push_back({1, ch * sin_t * std::cos(phi), ch * sin_t * std::sin(phi), cc / 2 + ch * cos_t});
      m.push_back({1, ch * sin_t * std::cos(phi + M_PI / 3), ch * sin_t * std::sin(phi + M_PI / 3), -cc / 2 - ch * cos_t});
    }
    return m;
  }
  if (name == "ethylene") {
    const double cc = 1.33, half = 60.0 * M_PI / 180.0;
    // The C-H bonds lean 60 degrees from the C-C axis, giving 120 degree angles: hx = 0.665 +
    // 0.545 = 1.21 and hy is about 0.944.
    const double hx = cc / 2 + ch * std::cos(half), hy = ch * std::sin(half);
    return {{6, cc / 2, 0, 0}, {6, -cc / 2, 0, 0}, {1, hx, hy, 0}, {1, hx, -hy, 0}, {1, -hx, hy, 0}, {1, -hx, -hy, 0}};
  }
  if (name == "acetylene") {
    const double cc = 1.20, h = 1.06;
    return {{6, 0, 0, cc / 2}, {6, 0, 0, -cc / 2}, {1, 0, 0, cc / 2 + h}, {1, 0, 0, -cc / 2 - h}};
  }
  if (name == "benzene") {
    const double cc = 1.39;
    std::vector<Site> m;
    for (int k = 0; k < 6; ++k) {
      // In a regular hexagon the side equals the radius, so the C-C bond serves as the ring
      // radius; the hydrogens lie on the same rays at 1.39 + 1.09 = 2.48 A.
      const double phi = M_PI * k / 3.0;
      m.push_back({6, cc * std::cos(phi), cc * std::sin(phi), 0});
      m.push_back({1, (cc + ch) * std::cos(phi), (cc + ch) * std::sin(phi), 0});
    }
    return m;
  }
  throw std::runtime_error("unknown molecule '" + name + "'");
}

// A uniformly random rotation matrix from a random unit quaternion.
std::array<std::array<double, 3>, 3> random_rotation(std::mt19937_64& random) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double u1 = u(random), u2 = 2 * M_PI * u(random), u3 = 2 * M_PI * u(random);
  // The squares of a, b, c and d add up to (1 - u1) + u1 = 1. The matrix below is a pure rotation
  // only for such a unit quaternion; otherwise it would distort bond lengths.
  const double a = std::sqrt(1 - u1) * std::sin(u2), b = std::sqrt(1 - u1) * std::cos(u2);
  const double c = std::sqrt(u1) * std::sin(u3), d = std::sqrt(u1) * std::cos(u3);
  return {{{1 - 2 * (c * c + d * d), 2 * (b * c - a * d), 2 * (b * d + a * c)},
           {2 * (b * c + a * d), 1 - 2 * (b * b + d * d), 2 * (c * d - a * b)},
           {2 * (b * d - a * c), 2 * (c * d + a * b), 1 - 2 * (b * b + c * c)}}};
}

}  // namespace

// Must list the same names that molecule accepts, since nothing ties the two together.
std::vector<std::string> molecule_names() { return {"methane", "ethane", "ethylene", "acetylene", "benzene"}; }

Configuration build_molecules(const std::vector<MoleculeCount>& molecules, const std::array<double, 3>& box,
                              std::uint64_t seed) {
  for (double l : box)
    if (!(l > 0.0)) throw std::runtime_error("box lengths must be positive");
  // The atom count is checked before any molecule is made, so that no count takes memory without bound.
  long long atoms = 0;
  std::vector<std::vector<Site>> geometries;
  for (const MoleculeCount& m : molecules) {
    if (m.count < 0) throw std::runtime_error("a molecule count must not be negative");
    // Looked up even for a count of 0, so a misspelt name is still reported.
    geometries.push_back(molecule(m.name));
    atoms += static_cast<long long>(m.count) * static_cast<long long>(geometries.back().size());
  }
  if (atoms > npmax)
    throw std::runtime_error(std::to_string(atoms) + " atoms is more than covmd's capacity of " +
                             std::to_string(npmax));
  std::vector<std::vector<Site>> list;
  for (std::size_t kind = 0; kind < molecules.size(); ++kind)
    for (int k = 0; k < molecules[kind].count; ++k) list.push_back(geometries[kind]);
  if (list.empty()) throw std::runtime_error("no molecules asked for");
  // A cubic grid with room for every molecule; each grid site must keep a
  // molecule (about 5 A across at most) clear of its neighbours.
  const int total = static_cast<int>(list.size());
  // The smallest cube that holds them all: 20 molecules give 3 per side, 27 sites, and so need 18
  // A along each edge.
  int per_side = 1;
  while (per_side * per_side * per_side < total) ++per_side;
  const double spacing_min = 6.0;
  for (double l : box)
    if (l / per_side < spacing_min)
      throw std::runtime_error("the box is too small for " + std::to_string(total) + " molecules (need " +
                               std::to_string(per_side * spacing_min) + " A per side)");
  std::mt19937_64 random(seed);
  Configuration c;
  c.box = box;
  for (int n = 0; n < total; ++n) {
    // Counts x fastest, then y, then z: with 3 per side, n = 14 is site (2, 1, 1).
    const int grid[3] = {n % per_side, (n / per_side) % per_side, n / (per_side * per_side)};
    const auto rot = random_rotation(random);
    for (const Site& s : list[n]) {
      Atom atom;
      atom.z = s.z;
      const double p[3] = {s.x, s.y, s.z_coord};
      for (int d = 0; d < 3; ++d) {
        // The middle of the grid site in a box centred on the origin: an 18 A edge with 3 sites
        // gives -6, 0 and 6.
        const double centre = (grid[d] + 0.5) * box[d] / per_side - box[d] / 2.0;
        atom.r[d] = centre + rot[d][0] * p[0] + rot[d][1] * p[1] + rot[d][2] * p[2];
      }
      c.atoms.push_back(atom);
    }
  }
  fold_into_box(c);
  return c;
}

}  // namespace covmd::tools
