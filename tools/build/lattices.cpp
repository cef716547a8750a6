/*
 * Builds crystals by repeating one rectangular cell. unit_cell supplies the edge lengths and the
 * fractional basis of a lattice, and build_crystal checks its arguments, bounds the atom count,
 * places the basis in each cell around the origin and folds the result into the box.
 */
#include <cmath>
#include <stdexcept>

#include "core/common_n.h"
#include "tools/build/builders.h"

namespace covmd::tools {
namespace {

struct Cell {
  std::array<double, 3> lengths;
  std::vector<std::array<double, 3>> basis;  // fractional coordinates
};

// Rectangular graphene cell from the bond length d: four atoms in 3d x sqrt(3)d.
Cell graphene_cell(double d, double height) {
  const double h = std::sqrt(3.0) * d;
  // In units of d the atoms lie at x = 0, 1, 1.5 and 2.5, the last two half a cell up in y. Atoms
  // 2 and 3 are then sqrt(0.25 + 0.75) = 1 bond apart.
  return {{3.0 * d, h, height}, {{0.0, 0.0, 0.0}, {1.0 / 3.0, 0.0, 0.0}, {0.5, 0.5, 0.0}, {5.0 / 6.0, 0.5, 0.0}}};
}

Cell unit_cell(Lattice lattice, double a, double vacuum) {
  switch (lattice) {
    case Lattice::diamond: {
      Cell c{{a, a, a}, {}};
      const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
      // Each fcc point gets a partner a quarter of the way along the cell diagonal, so the bond is
      // a * sqrt(3) / 4: 1.544 A for a = 3.566.
      for (const auto& p : fcc) {
        c.basis.push_back({p[0], p[1], p[2]});
        c.basis.push_back({p[0] + 0.25, p[1] + 0.25, p[2] + 0.25});
      }
      return c;
    }
    case Lattice::fcc:
      return {{a, a, a}, {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}};
    case Lattice::graphene:
      return graphene_cell(a, vacuum);
    case Lattice::graphite: {
      // Two layers 3.35 A apart in AB stacking: the second shifted by one bond along x.
      const double spacing = 3.35;
      // The height is 6.7 A, so z fractions 0.25 and 0.75 leave 3.35 A between layers, also across
      // the periodic boundary.
      Cell c = graphene_cell(a, 2.0 * spacing);
      const auto layer = c.basis;
      for (auto& p : c.basis) p[2] = 0.25;
      for (auto p : layer) {
        // This can pass 1, as in 5/6 + 1/3 = 7/6; the final fold brings such atoms back.
        p[0] += 1.0 / 3.0;
        p[2] = 0.75;
        c.basis.push_back(p);
      }
      return c;
    }
  }
  throw std::logic_error("unknown lattice");
}

}  // namespace

Configuration build_crystal(Lattice lattice, int z, double a, int n1, int n2, int n3, double vacuum) {
  if (!(a > 0.0)) throw std::runtime_error("the lattice constant must be positive");
  if (n1 < 1 || n2 < 1 || n3 < 1) throw std::runtime_error("cell counts must be at least 1");
  if (lattice == Lattice::graphene) {
    if (n3 != 1) throw std::runtime_error("a graphene sheet has one cell in z");
    if (!(vacuum > 0.0)) throw std::runtime_error("a graphene sheet needs a positive box height");
  }
  const Cell cell = unit_cell(lattice, a, vacuum);
  // Starting with 1LL makes the product 64-bit: 2000 cells each way already exceed an int.
  const long long total = 1LL * n1 * n2 * n3 * static_cast<long long>(cell.basis.size());
  if (total > npmax)
    throw std::runtime_error(std::to_string(total) + " atoms is more than covmd's capacity of " +
                             std::to_string(npmax));
  Configuration c;
  c.box = {n1 * cell.lengths[0], n2 * cell.lengths[1], n3 * cell.lengths[2]};
  const int counts[3] = {n1, n2, n3};
  for (int i = 0; i < counts[0]; ++i)
    for (int j = 0; j < counts[1]; ++j)
      for (int k = 0; k < counts[2]; ++k)
        for (const auto& p : cell.basis) {
          Atom atom;
          atom.z = z;
          const int index[3] = {i, j, k};
          // Shifted by 0.01 A so that no atom sits exactly on a box face.
          for (int d = 0; d < 3; ++d) atom.r[d] = (index[d] + p[d]) * cell.lengths[d] - c.box[d] / 2.0 + 0.01;
          // Overrides the z just computed, which would put the sheet near the bottom face instead
          // of mid-height.
          if (lattice == Lattice::graphene) atom.r[2] = 0.0;
          c.atoms.push_back(atom);
        }
  fold_into_box(c);
  return c;
}

}  // namespace covmd::tools
