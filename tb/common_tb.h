// State of the tight-binding carbon model: capacities, parameters, the dense
// Hamiltonian and its spectrum, the neighbour table with image positions, and
// the scratch blocks of the force assembly.
//
// Layout and invariants:
//  - `natx` is fixed at build time (compile definition COVMD_NATX, default 1);
//    the model runs only when np == natx, so the matrices always have order
//    norb = 4 * natx and need no separate leading dimension.
//  - Orbital q = 4 * (a - 1) + o of atom a, o = 1 s, 2 px, 3 py, 4 pz; atoms and
//    orbitals are numbered from 1 as everywhere in covmd.
//  - Matrices are column-major with 1-based element (p, q) at [(q - 1) * ld + p - 1],
//    the layout the Fortran eigen-solver expects; use the accessors below.
//  - Neighbour entry c of atom a (1 <= c <= tb_neighbors[a][0]) is neighbour atom
//    tb_neighbors[a][c] at the image position (tb_image_x, _y, _z)[a][c].
#pragma once

#include <cmath>
#include <string>

#include "core/common_n.h"
#include "core/format.h"

#ifndef COVMD_NATX
#define COVMD_NATX 1
#endif

namespace covmd {

inline constexpr int natx = COVMD_NATX;           // atom capacity of the model
inline constexpr int norb = 4 * natx;             // order of the Hamiltonian
inline constexpr int tb_neighbor_capacity = 40;   // neighbour entries per atom
inline constexpr int tb_dos_bins = 1001;          // bin centres of the histogram
// dsyev's blocked path wants about (block size + 2) * n of workspace; a fixed
// generous size keeps the call free of a query and of any allocation.
inline constexpr int tb_work_size = 66 * norb > 3 * norb - 1 ? 66 * norb : 3 * norb - 1;

static_assert(natx >= 1, "natx must be at least 1");

struct TightBindingState {
  // reall: the six parameters; four are the widened single-precision values.
  double tb_e_s = -2.990000009536743;
  double tb_e_p = 3.7100000381469727;
  double tb_v_ss = -5.0;
  double tb_v_sp = 4.699999809265137;
  double tb_v_pp_sigma = 5.5;
  double tb_v_pp_pi = -1.5499999523162842;

  double tb_band_energy = 0.0;
  double tb_repulsive_energy = 0.0;
  double tb_hamiltonian[norb * norb] = {};
  double tb_eigenvalues[norb + 1] = {};  // 1-based, ascending
  double tb_eigenvectors[norb * norb] = {};  // column k = level k
  double tb_image_x[natx + 1][tb_neighbor_capacity + 1] = {};
  double tb_image_y[natx + 1][tb_neighbor_capacity + 1] = {};
  double tb_image_z[natx + 1][tb_neighbor_capacity + 1] = {};
  double tb_cutoff = 2.6;
  double tb_cell[3][3] = {};  // row k is lattice vector k

  double tb_level_min = 0.0;
  double tb_level_max = 0.0;
  double tb_work[tb_work_size] = {};  // eigen-solver workspace
  double tb_dh[4][4][3] = {};         // (alpha, beta, c), 0-based orbital within atom
  double tb_band_gradient[natx + 1][3] = {};
  double tb_embed[natx + 1] = {};        // f(x_i)
  double tb_embed_deriv[natx + 1] = {};  // f'(x_i)
  double tb_occupied_coeff[2 * natx * norb] = {};  // (k, q), k fastest

  // integ
  int tb_neighbors[natx + 1][tb_neighbor_capacity + 1] = {};
  int tb_occupied_count = 0;
  int tb_solver_error = 0;
  int tb_dos_histogram[1024] = {};  // bins 1..1001
};

extern TightBindingState tb;

inline double& tb_h(int p, int q) { return tb.tb_hamiltonian[(q - 1) * norb + (p - 1)]; }
inline double& tb_z(int p, int k) { return tb.tb_eigenvectors[(k - 1) * norb + (p - 1)]; }
inline double& tb_c(int k, int q) { return tb.tb_occupied_coeff[(q - 1) * (2 * natx) + (k - 1)]; }

// d = position(i) - the image of neighbour entry c of atom i; returns |d|.
inline double image_separation(int i, int c, double (&d)[3]) {
  d[0] = sim.position[0][i] - tb.tb_image_x[i][c];
  d[1] = sim.position[1][i] - tb.tb_image_y[i][c];
  d[2] = sim.position[2][i] - tb.tb_image_z[i][c];
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A finished free-format line as one message line of a FatalError.
inline std::string message_line(FreeLine& line) {
  std::string text(line.view());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Sets tb_cell to the lattice vectors (the box lengths on the diagonal, the
// tilts below it) and tb_cutoff to 2.6 A.
void tb_cell_from_box();

// Neighbour table of every atom over the central cell and its 26 neighbours.
void neighbor();
// Slater-Koster Hamiltonian from the neighbour table.
void laske_h();
// Distance scaling s(r) of the hopping integrals.
double smooth(double r);

// Repulsive energy sum_i f(x_i); fills tb_embed and tb_embed_deriv.
double e_corr();
// Repulsive pair function phi(r) and its derivative.
double xkorjaus(double r);
double dkorj(double r);
// Derivative of the exponential factor of s(r); with +2 s(r)/r in the tail shell.
double dsmooth(double r);
// Adds the band and repulsive forces to atom_force.
void force();

// Writes eigenvectors.d, eigenenergies.d and dos.d for the current spectrum.
void dos();

}  // namespace covmd
