#include <cmath>
#include <random>
#include <stdexcept>

#include "core/common_n.h"
#include "tools/build/builders.h"

namespace covmd::tools {

Configuration build_fluid(int z, int count, double side, double min_distance, std::uint64_t seed) {
  if (count < 1 || count > npmax)
    throw std::runtime_error("the atom count must lie between 1 and " + std::to_string(npmax));
  if (!(side > 0.0)) throw std::runtime_error("the box side must be positive");
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(-side / 2.0, side / 2.0);
  Configuration c;
  c.box = {side, side, side};
  const double min_sq = min_distance * min_distance;
  // Random insertion with a bounded number of attempts per atom; a cell grid
  // keeps each test local so that thousands of atoms take well under a second.
  // Cells are at least min_distance wide and at most max_grid per side: the
  // grid only narrows the search, and the cap bounds its memory.
  constexpr int max_grid = 64;
  const double wanted = side / min_distance;
  const int cells = wanted >= max_grid ? max_grid : wanted >= 1.0 ? static_cast<int>(wanted) : 1;
  const double cell_size = side / cells;
  std::vector<std::vector<int>> grid(static_cast<std::size_t>(cells) * cells * cells);
  const auto cell_of = [&](double x) { return std::min(cells - 1, static_cast<int>((x + side / 2.0) / cell_size)); };
  for (int n = 0; n < count; ++n) {
    bool placed = false;
    for (int attempt = 0; attempt < 10000 && !placed; ++attempt) {
      const std::array<double, 3> r = {u(random), u(random), u(random)};
      const int g[3] = {cell_of(r[0]), cell_of(r[1]), cell_of(r[2])};
      bool clear = true;
      for (int dx = -1; dx <= 1 && clear; ++dx)
        for (int dy = -1; dy <= 1 && clear; ++dy)
          for (int dz = -1; dz <= 1 && clear; ++dz) {
            const int h[3] = {(g[0] + dx + cells) % cells, (g[1] + dy + cells) % cells, (g[2] + dz + cells) % cells};
            for (int other : grid[(static_cast<std::size_t>(h[0]) * cells + h[1]) * cells + h[2]]) {
              double d2 = 0.0;
              for (int k = 0; k < 3; ++k) {
                double d = r[k] - c.atoms[other].r[k];
                d -= side * std::round(d / side);
                d2 += d * d;
              }
              if (d2 < min_sq) {
                clear = false;
                break;
              }
            }
          }
      if (!clear) continue;
      Atom atom;
      atom.z = z;
      atom.r = r;
      grid[(static_cast<std::size_t>(g[0]) * cells + g[1]) * cells + g[2]].push_back(static_cast<int>(c.atoms.size()));
      c.atoms.push_back(atom);
      placed = true;
    }
    if (!placed)
      throw std::runtime_error("cannot place " + std::to_string(count) + " atoms " + std::to_string(min_distance) +
                               " A apart in a box of " + std::to_string(side) + " A");
  }
  return c;
}

}  // namespace covmd::tools
