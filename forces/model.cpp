/*
 * Clears the shared force, energy and virial sums, then calls the selected energy models one after
 * another to add to them. Bond order and tight binding exclude each other; Lennard-Jones can join
 * either. The models' tables come from a separate set-up call, which has to run first.
 */
#include "forces/model.h"

#include "bondorder/bondorder.h"
#include "core/common_n.h"
#include "core/kinds.h"
#include "core/tally.h"
#include "core/team.h"
#include "lj/lj.h"
#include "tb/tight_bind.h"

namespace covmd {

void model() {
  const int np = sim.np;
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i)
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = 0.0;
  sim.potential_energy = 0.0;
  if (tally.virial_on)
    for (auto& row : tally.virial)
      for (double& w : row) w = 0.0;

  const int* const population = sim.type_population;
  // Germanium counts for the bond-order model alone, so a tight-binding run holding just germanium
  // skips tight_bind.
  const int tight_binding_atoms =
      population[atom_type::carbon] + population[atom_type::hydrogen] + population[atom_type::silicon];
  const int bond_order_atoms = tight_binding_atoms + population[atom_type::germanium];
  if (sim.potential_kind == potential_kind::bond_order && bond_order_atoms != 0) caguts();
  if (sim.potential_kind == potential_kind::tight_binding && tight_binding_atoms != 0) tight_bind();
  if (sim.lj_enabled == 1) ljguts();
}

void setpp() {
  if (sim.potential_kind == potential_kind::bond_order) {
    param();
    mtable();
  }
  if (sim.lj_enabled != 0) ljparam();
}

}  // namespace covmd
