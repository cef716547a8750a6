/*
 * Fills the atom-type part of the shared state sim and throws FatalError where a limit or a lookup
 * fails. start_type_lines has to come first, then add_type_line for each type line, then
 * set_atom_type for the atoms, because type_of finds a type through type_slot alone, where 0 means
 * that the atomic number has none.
 */
#include "core/system_setup.h"

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/kinds.h"

namespace covmd {

void check_atom_count(int np) {
  if (np <= npmax) return;
  FreeLine line;
  line.text("np= ").integer(np).text(" greater than npmax= ").integer(npmax).newline();
  line.text("increase npmax and recompile").newline();
  line.text("(CMake option COVMD_NPMAX)");
  throw FatalError(line.lines());
}

void start_type_lines() {
  sim.type_count = atom_type::germanium;  // the four fixed types
  sim.lj_enabled = 0;
}

void add_type_line(int z, double mass, double epsilon, double sigma) {
  sim.lj_enabled = 1;
  // A repeated atomic number keeps its slot and has its mass, epsilon and sigma replaced.
  if (sim.type_slot[z] == 0) {
    ++sim.type_count;
    if (sim.type_count > NTYPES) {
      FreeLine line;
      line.text("Maximum ntypes of ").integer(NTYPES).text(" exceeded").newline();
      line.text("Change NTYPES in common_n and recompile");
      throw FatalError(line.lines());
    }
    sim.type_slot[z] = sim.type_count;
    sim.type_number[sim.type_count] = z;
  }
  const int k = sim.type_slot[z];
  sim.type_mass[k] = mass;
  sim.lj_epsilon[k][k] = epsilon;
  sim.lj_sigma[k][k] = sigma;
}

int type_of(int i, int z) {
  // The range test comes first, so a z outside the table, such as 0, does not index type_slot.
  const int t = z >= 1 && z <= max_atomic_number ? sim.type_slot[z] : 0;
  if (t == 0)
    throw FatalError(FreeLine()
                         .text("unknown atom type for atom ")
                         .integer(i)
                         .text(": atomic number")
                         .integer(z)
                         .text(" has no type")
                         .lines());
  return t;
}

void set_atom_type(int i, int z) {
  sim.atom_type[i] = type_of(i, z);
  ++sim.type_population[sim.atom_type[i]];
}

}  // namespace covmd
