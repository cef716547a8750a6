// The pieces of setting up a system in the state that every client shares:
// the atom-count capacity, the type table with the type lines that add
// Lennard-Jones elements, and the type of each atom.
#pragma once

namespace covmd {

// Stops when np exceeds the atom capacity npmax.
void check_atom_count(int np);

// Back to the four fixed types, with the Lennard-Jones term off.
void start_type_lines();

// One type line: atomic number z (1..max_atomic_number, checked by the
// caller), mass (amu), epsilon (K), sigma (A). A new atomic number becomes
// the next type; every line turns the Lennard-Jones term on. Stops when the
// table would exceed NTYPES types.
void add_type_line(int z, double mass, double epsilon, double sigma);

// Gives atom i the type of atomic number z and counts it in type_population;
// stops with "unknown atom type for atom i: atomic number z has no type"
// when z has no type.
void set_atom_type(int i, int z);
// The type index of atomic number z, with the same stop when it has none.
int type_of(int i, int z);

}  // namespace covmd
