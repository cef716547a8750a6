// What the force routines add up beyond energy, forces and the bond-order
// per-atom energies, for a client that asks: the virial, and the
// Lennard-Jones share of the per-atom energies. The run turns neither on
// (none of its files holds them). The routines test the switches once per
// call and then run either the plain force code or the same code with these
// additions (a template argument), so the run's steps do no extra work.
#pragma once

#include "core/common_n.h"

namespace covmd {

struct Tally {
  bool virial_on = false;
  double virial[3][3] = {};  // W[a][b] = sum of r_a F_b over every force contribution, eV
  bool pair_energies_on = false;
};

inline Tally tally;

// A force component f along axis c on one atom of a term and -f on another,
// whose separation (first minus second, as the term sees it) has its
// components at d[0], d[stride] and d[2 * stride].
inline void add_virial(const double* d, int stride, int c, double f) {
  for (int a = 0; a < 3; ++a) tally.virial[a][c] += d[a * stride] * f;
}

// The same for a whole force vector (fx, fy, fz) along the separation (dx, dy, dz).
inline void add_virial(double dx, double dy, double dz, double fx, double fy, double fz) {
  const double d[3] = {dx, dy, dz};
  const double f[3] = {fx, fy, fz};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) tally.virial[a][b] += d[a] * f[b];
}

// Half of a Lennard-Jones pair energy to each of its two atoms.
inline void add_pair_energy(int i, int j, double v) {
  sim.atom_energy[i] += v / 2.0;
  sim.atom_energy[j] += v / 2.0;
}

}  // namespace covmd
