// What the force routines add up beyond energy, forces and the bond-order
// per-atom energies, for a client that asks: the virial, and the
// Lennard-Jones share of the per-atom energies. The run turns the virial on
// only for pressure control (integrate/barostat.h). The routines test the
// switches once per call and then run either the plain force code or the
// same code with these additions (a template argument), so the steps of a
// run without them do no extra work.
//
// The virial is summed by work units (an atom of a bond-order term, a row of
// the Lennard-Jones list, the repulsive pairs of an atom): each unit sums its
// own pair forces into unit_virial, on whichever thread runs it, and the
// units are added to tally.virial in unit order after the term, on one
// thread, so that its bits do not depend on the number of threads.
#pragma once

#include "core/common_n.h"

namespace covmd {

struct Tally {
  bool virial_on = false;
  double virial[3][3] = {};  // W[a][b] = sum of r_a F_b over every force contribution, eV
  bool pair_energies_on = false;
};

inline Tally tally;

// The partial virial of each work unit 1..np of the term being summed.
inline double unit_virial[npmax + 1][3][3];

// Adds the partial virials of units 1..count to tally.virial, in order.
inline void add_unit_virials(int count) {
  for (int u = 1; u <= count; ++u)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) tally.virial[a][b] += unit_virial[u][a][b];
}

// w += r (x) f: the virial of a force f along the separation r of its two
// atoms (first minus second, as the term sees it).
inline void add_outer(double (&w)[3][3], double rx, double ry, double rz, double fx, double fy, double fz) {
  const double r[3] = {rx, ry, rz};
  const double f[3] = {fx, fy, fz};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) w[a][b] += r[a] * f[b];
}

// Half of a Lennard-Jones pair energy to each of its two atoms.
inline void add_pair_energy(int i, int j, double v) {
  sim.atom_energy[i] += v / 2.0;
  sim.atom_energy[j] += v / 2.0;
}

}  // namespace covmd
