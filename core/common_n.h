// The one simulation state shared by every routine of covmd.
//
// Layout and invariants:
//  - Capacities are build-time constants (npmax from the compile definition
//    COVMD_NPMAX); nothing here is ever resized or freed.
//  - Atoms, types, list entries and table indices are numbered from 1, as in the
//    input files and messages; slot 0 of every such array is unused.
//  - Per-atom vectors are component-major: `position[c][i]` is component c (0 = x,
//    1 = y, 2 = z) of atom i, so each component is one contiguous row.
//  - Members are grouped under the names of the groups the messages and file
//    layouts refer to (kxis1, xis3, c0, cran, ...).
#pragma once

#include <cstdint>

#ifndef COVMD_NPMAX
#define COVMD_NPMAX 7000
#endif

namespace covmd {

inline constexpr int npmax = COVMD_NPMAX;  // maximum number of atoms
inline constexpr int NTYPES = 8;    // maximum number of atom types in use
inline constexpr int max_atomic_number = 100;  // slots of the type table

using AtomVector = double[3][npmax + 1];

struct SimulationState {
  // kxis1
  int np;
  int moving_count;
  int bath_count;
  int total_steps;
  int report_interval;
  int run_mode;                                  // run_mode:: (core/kinds.h)
  int gauss_half_count;

  // kxis3
  int list_rebuild_flag;                         // 1 rebuild lists, 2 reuse them
  int atom_type[npmax + 1];                      // type index 1..type_count (core/kinds.h)
  int type_slot[max_atomic_number + 1];          // atomic number -> type index
  int type_number[max_atomic_number + 1];        // type index -> atomic number
  int atom_class[npmax + 1];                     // atom_class:: (core/kinds.h)
  int moving_atoms[npmax + 1];
  int bath_atoms[npmax + 1];
  int potential_kind;                            // potential_kind:: (core/kinds.h)
  int lj_enabled;
  int type_count;
  int type_population[NTYPES + 1];
  int step_index;
  int snapshot_interval;

  // xis1
  double PSEED;
  double langevin_sigma;
  double friction_factor;
  double bath_kT;
  double target_temperature;
  double bath_frequency;
  double two_pi;
  double bath_dof_dt2;
  double pi;
  AtomVector random_force;  // the Gaussian random force of a bath atom, before its mass factor

  // xis2
  double gear_c0;
  double gear_c1;
  double gear_c3;
  double half_dt_squared;

  // xis3
  double skin;
  double box[3];   // cell lengths along the axes: a_x, b_y, c_z (see core/periodic.h)
  double tilt[3];  // cell tilts xy, xz, yz: b = (xy, b_y, 0), c = (xz, yz, c_z); all 0 when orthorhombic
  double potential_energy;
  double energy_unit;
  double temperature_scale;

  // xis4
  double kelvin_per_ev;
  double type_mass[NTYPES + 1];

  // xis7
  double time_step;
  double time;
  double run_time;

  // c0: position and the integrator's scaled derivatives, all in Angstrom
  AtomVector position;
  AtomVector deriv1;  // time_step * velocity
  AtomVector deriv2;  // time_step^2 / 2 * acceleration
  AtomVector deriv3;  // time_step^3 / 6 * third derivative
  AtomVector deriv4;  // carried through coord.d unchanged

  // c0l
  AtomVector reference_position;  // positions at the last list rebuild

  // cnp
  AtomVector atom_force;  // eV/A

  // cran: the 48-bit generator as two 24-bit halves held in doubles
  double rng_modulus;
  double rng_mult_high;
  double rng_mult_low;
  double rng_state_high;
  double rng_state_low;

  // cmleon: generator state read from coord.d, both 0 when none
  double saved_rng_state[2];

  // axis1
  char title[41];  // 40 characters, blank padded, NUL terminated

  // ranks: on several ranks this rank holds atoms 1..np in increasing atom
  // number, those it owns and the ghosts within reach of its sub-domain;
  // moving_atoms and bath_atoms (with their counts) list the owned ones, and
  // the counts of the whole system are kept below. On one rank every atom is
  // held and owned, atom_number[i] is i, and these members are not used
  // (core/held_atoms.h).
  int system_np;
  int system_moving_count;
  int system_bath_count;
  int atom_number[npmax + 1];   // the atom's number in coord.d
  int bath_index[npmax + 1];    // an owned bath atom's place b in the system's bath list, else 0
  bool atom_owned[npmax + 1];

  // Per-atom share of the bond-order energy, written to pair_energy.d.
  double atom_energy[npmax + 1];

  // eatd: Lennard-Jones parameters per pair of type indices (filled on the
  // diagonal by the input reader, mixed and converted in place by ljparam).
  double lj_epsilon[NTYPES + 1][NTYPES + 1];
  double lj_sigma[NTYPES + 1][NTYPES + 1];
  double lj_cutoff_sq[NTYPES + 1][NTYPES + 1];
  double lj_list_radius_sq[NTYPES + 1][NTYPES + 1];
  double lj_join[NTYPES + 1][NTYPES + 1];
  double lj_join_sq[NTYPES + 1][NTYPES + 1];
  double lj_start_sq[NTYPES + 1][NTYPES + 1];
  double lj_start[NTYPES + 1][NTYPES + 1];
  double lj_spline_c2[NTYPES + 1][NTYPES + 1];
  double lj_spline_c3[NTYPES + 1][NTYPES + 1];
  double lj_energy;
  double lj_separation[3];
};

extern SimulationState sim;

// Zeroes the whole state, as at program start.
void clear_state();

// Sets the constants that exist before any input is read.
void setin();

}  // namespace covmd
