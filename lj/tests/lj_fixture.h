// Small helpers shared by the Lennard-Jones tests: a clean state with the four
// fixed types, type lines as the input reader stores them, and atoms.
#pragma once

#include <cmath>

#include "bondorder/params.h"
#include "core/common_n.h"

namespace covmd::lj_test {

// State after setin with no atoms, no bond-order cut-offs and a given skin.
inline void fresh_state(double skin = 0.5) {
  clear_state();
  setin();
  reset_params();
  sim.type_count = 4;
  sim.skin = skin;
  sim.box[0] = sim.box[1] = sim.box[2] = 100.0;
}

// A type line: eps in K, sigma in A on the diagonal; returns the type index.
inline int type_line(int atomic_number, double eps_kelvin, double sigma) {
  int k = sim.type_slot[atomic_number];
  if (k == 0) {
    k = ++sim.type_count;
    sim.type_slot[atomic_number] = k;
    sim.type_number[k] = atomic_number;
  }
  sim.lj_epsilon[k][k] = eps_kelvin;
  sim.lj_sigma[k][k] = sigma;
  sim.lj_enabled = 1;
  return k;
}

inline int add_atom(int type, double x, double y, double z) {
  const int i = ++sim.np;
  sim.atom_type[i] = type;
  sim.position[0][i] = x;
  sim.position[1][i] = y;
  sim.position[2][i] = z;
  ++sim.type_population[type];
  return i;
}

// The shifted 12-6 energy and its derivative, written out independently of
// the tables: V(r) = 4 eps ((s/r)^12 - (s/r)^6) - V(2.5 s).
inline double lj_raw(double eps4, double sigma, double r) {
  const double x6 = std::pow(sigma / r, 6);
  return eps4 * (x6 * x6 - x6);
}
inline double lj_shifted(double eps4, double sigma, double r) {
  return lj_raw(eps4, sigma, r) - lj_raw(eps4, sigma, 2.5 * sigma);
}
inline double lj_slope(double eps4, double sigma, double r) {
  const double x6 = std::pow(sigma / r, 6);
  return eps4 * (-12.0 * x6 * x6 + 6.0 * x6) / r;
}
inline double lj_curvature(double eps4, double sigma, double r) {
  const double x6 = std::pow(sigma / r, 6);
  return eps4 * (156.0 * x6 * x6 - 42.0 * x6) / (r * r);
}

}  // namespace covmd::lj_test
