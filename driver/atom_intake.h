// Where the atoms read from coord.d go.
//
// The reader (read_data.cpp) validates every line and hands its values here.
// On one rank they go straight into sim, atom i into slot i. On several,
// rank 0 reads and sends them in pieces of at most piece_doubles values to
// every rank, and each keeps the atoms whose positions lie in its sub-domain
// of a first grid (domain/rank_grid.h), in increasing atom number, and the
// later values of those atoms; the first distribution of the run then hands
// them to their owners and ghosts. No rank holds more than its own atoms and
// a piece.
#pragma once

namespace covmd {

// Before block A.
void intake_start();
// Block A: atom i, its atomic number z (one with a type), folded position and class.
void intake_atom(int i, int z, const double (&r)[3], int atom_class);
// The end of block A.
void intake_atoms_done();
// Blocks B to E (v = 0 .. 3: deriv1 .. deriv4), the values already scaled.
void intake_vector(int v, int i, const double (&d)[3]);
// A line of the exact record: the 15 values of atom i (position, deriv1 to
// deriv4) as the 30 halves of their encodings.
void intake_exact(int i, const int (&bits)[30]);
// The end of coord.d: the counts of the system on every rank, and on rank 0
// the number of values of the exact record that differ from their E20.11
// values, summed over the ranks.
int intake_done();

// On the ranks other than 0: takes the pieces rank 0 sends while it reads
// coord.d, until its end (intake_done) or its failure (intake_failed, which
// makes this throw an error that says nothing more).
void receive_atoms();
// On rank 0: the reader has failed; the other ranks stop receiving.
void intake_failed();

// The exact value of a record in place of `value`, read in E20.11, when the
// two agree to the digits written: a value edited by hand is taken as it
// reads. False when they do not agree.
bool take_exact(double& value, int low, int high);

}  // namespace covmd
