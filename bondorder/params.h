// Parameter tables of the bond-order model, filled once per run by `param`
// (pair and per-type values, spline data read from the five spline files) and
// read-only afterwards. Types are 1 C, 2 H, 3 Si, 4 Ge; every index is 1-based
// and slot 0 is unused. Pair tables are symmetric: (i, j) equals (j, i).
//
// The constant data (angular polynomials, their interval tables and the four
// switch bounds) hold from program start: a static initialiser in param.cpp
// runs reset_params() before main. Every other table is zero until `param`.
#pragma once

namespace covmd {

inline constexpr int bo_types = 4;
inline constexpr int spline_grid = 10;  // grid cells per spline argument

struct BondOrderParams {
  // Per pair of types (type of atom i, type of atom j).
  double attr_b1[5][5];     // B1, B2, B3: prefactors of the attractive exponentials (eV)
  double attr_b2[5][5];
  double attr_b3[5][5];
  double attr_beta1[5][5];  // their exponents (1/A)
  double attr_beta2[5][5];
  double attr_beta3[5][5];
  double rep_a[5][5];       // A, prefactor of the repulsion (eV)
  double rep_alpha[5][5];   // alpha, its exponent (1/A)
  double rep_q[5][5];       // Q, screening length of the factor (1 + Q/r) (A)
  double cut_inner[5][5];   // R1
  double cut_outer[5][5];   // R2
  double cut_factor[5][5];  // pi / (R2 - R1), 1 for unparameterised pairs
  double cut_outer_sq[5][5];     // R2^2
  double list_radius_sq[5][5];   // (R2 + skin)^2

  // Silicon and germanium, per type of the central atom (entries 3 and 4).
  double ters_n[5];
  double ters_inv_2n[5];
  double ters_beta[5];
  double ters_c[5];
  double ters_c_sq[5];
  double ters_d[5];
  double ters_d_sq[5];
  double ters_h[5];

  // Hydrogen terms of the bond order, indexed (type i, type j, type k).
  double bond_exp_alpha[5][5][5];
  double bond_exp_factor[5][5][5];

  // Switches.
  double coord_switch_low;
  double coord_switch_high;
  double coord_switch_factor;
  double torsion_switch_low;
  double torsion_switch_high;
  double tors_cut_factor;
  int torsion_type_sum;

  // Angular polynomials: [row][coefficient 1..6]; interval row per slot 1..25.
  double gspline_c[6][7];
  double gspline_h[4][7];
  int g_interval_c[26];
  int g_interval_h[26];

  // Correction splines. corr2d_*: (partner type t 1..2, I, J); coefficient l last.
  double corr2d_grid[3][spline_grid + 1][spline_grid + 1];
  double corr2d_grid_d1[3][spline_grid + 1][spline_grid + 1];
  double corr2d_grid_d2[3][spline_grid + 1][spline_grid + 1];
  double corr2d_coeff[3][spline_grid + 1][spline_grid + 1][17];
  // (kind 1 C-C, 2 C-H, 3 H-H, L, M, N, l)
  double corr3d_coeff[4][spline_grid + 1][spline_grid + 1][spline_grid + 1][65];
  double tors_coeff[spline_grid + 1][spline_grid + 1][spline_grid + 1][65];
  int bicubic_pow1[17];
  int bicubic_pow2[17];
  int tricubic_pow1[65];
  int tricubic_pow2[65];
  int tricubic_pow3[65];
};

extern BondOrderParams bo;

// Puts `bo` back into its program-start state: every table zero, the constant
// data set. `param` relies on it having happened once; tests call it to start
// from a clean parameter set.
void reset_params();

}  // namespace covmd
