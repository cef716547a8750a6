// Run hooks and the periodic-box check.
//
// check_box takes the largest squared list radius over every pair of atom
// types that occur (an atom paired with itself counts, so a single atom of a
// type brings in that type's own range). The bond-order table covers types
// 1..4, the Lennard-Jones table every type in use; both are 0 where a model
// has no term, so a box that is only too small for an absent type passes.
// The box passes when each of its perpendicular widths (the box lengths of an
// orthorhombic cell) is at least twice the largest list radius: every pair
// within a list radius then has one nearest image, the one the minimum image
// of core/periodic.h takes.
//
// ghost_reach counts list steps of the bond-order list (radius R, the largest
// over the bond-order types present). A C/H bond (i, j) reads the lists of
// i, j and of their neighbours k (k's coordination in the conjugation
// weight), whose entries reach the atoms one step further: the unit of an
// owned i reads lists up to 2 steps away, and so does the energy of a
// ghost's bond to an owned atom (the owned atom's share), so 3 R holds every
// atom read and completes every list read. A Si/Ge centre reads its own list;
// a ghost centre bonded to an owned atom is evaluated for that atom's share of
// the energies, so 2 R. Lennard-Jones pairs need their list radius.
#include "forces/hooks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/kinds.h"
#include "core/periodic.h"

namespace covmd {

void par_mod() {
  bo.torsion_type_sum = 2;
  bo.torsion_switch_low = 0.0;
  bo.torsion_switch_high = 0.2;
}

double box_reach() {
  double m = 0.0;
  for (int a = 1; a <= sim.type_count; ++a) {
    if (sim.type_population[a] == 0) continue;
    for (int b = a; b <= sim.type_count; ++b) {
      if (sim.type_population[b] == 0) continue;
      if (a <= bo_types && b <= bo_types && bo.list_radius_sq[a][b] > m) m = bo.list_radius_sq[a][b];
      if (sim.lj_list_radius_sq[a][b] > m) m = sim.lj_list_radius_sq[a][b];
    }
  }
  return std::sqrt(m);
}

double ghost_reach() {
  const int* const population = sim.type_population;
  double bond_order_sq = 0.0;
  double lj_sq = 0.0;
  for (int a = 1; a <= sim.type_count; ++a) {
    if (population[a] == 0) continue;
    for (int b = a; b <= sim.type_count; ++b) {
      if (population[b] == 0) continue;
      if (a <= bo_types && b <= bo_types) bond_order_sq = std::max(bond_order_sq, bo.list_radius_sq[a][b]);
      lj_sq = std::max(lj_sq, sim.lj_list_radius_sq[a][b]);
    }
  }
  const bool hydrocarbon = population[atom_type::carbon] + population[atom_type::hydrogen] != 0;
  const int steps = hydrocarbon ? pibond_reach : sili_germ_reach + 1;
  return std::max(steps * std::sqrt(bond_order_sq), std::sqrt(lj_sq));
}

void check_box() {
  const double r = box_reach();
  double width[3];
  perpendicular_widths(sim.box, sim.tilt, width);
  if (width[0] / 2.0 < r || width[1] / 2.0 < r || width[2] / 2.0 < r) {
    std::vector<std::string> lines = FreeLine().text("*** CHECK_BOX: Periodic box size is too small").lines();
    const std::vector<std::string> sizes = FreeLine()
                                               .text(cell_tilted() ? "perpendicular widths" : "box lengths")
                                               .real(width[0])
                                               .real(width[1])
                                               .real(width[2])
                                               .text(" A; each must be at least")
                                               .real(2.0 * r)
                                               .text(" A")
                                               .lines();
    lines.insert(lines.end(), sizes.begin(), sizes.end());
    // The cell is the same on every rank.
    throw FatalError(lines, true);
  }
}

void step_end_hook() {}

}  // namespace covmd
