// The carbon/hydrogen many-body term of the bond-order model.
//
// One pass over the bonds i < j (hydrocarbon entries, from the block of the
// lower-numbered atom, in list order) forms the total bond order
//     bbar_ij = b_ij + b_ji + Pi_ij + T_ij * D_ij
// and adds -A_ij * bbar_ij and its forces. For every bond the neighbour loop of
// each end fills that side's workspace once: for the n-th neighbour (hydrocarbon entry,
// not the partner, list order) its entry, cos of the bond angle, the vector
// partner - neighbour, the three geometric factors (1/r) dcos/dr, the two
// force coefficients and the conjugation weight; the dihedral term adds the
// sines when it runs. The dihedral double loop and the force assembly walk the
// same sequence n = 1 .. count and reuse it. Every sum follows the list order,
// so a run is reproducible bit for bit.
//
// What does not depend on the bond is formed once per call: the coordination
// numbers and, per entry, (dfc/dr)/r. The spline corrections radic and tor
// are taken from a small memo of recent arguments when they repeat exactly.
//
// With the optional split table (bondorder/conjugation_split.h) each bond
// adds S_ij to bbar; its slope in N_conj joins dPi/dN_conj, and the workspace
// keeps three force coefficients of each conjugated neighbour (along
// centre-neighbour, along the neighbour's bonds, along its hydrogen bonds).
//
// Force updates are all pair forces (a scalar times the vector between two
// atoms, added to one and subtracted from the other): momentum is conserved
// by construction. The bonds of blocks of atoms are evaluated in parallel
// (bondorder/many_body_forces.h) with the forces summed in fixed point; each
// thread has its own workspace and memo, and the bond energies are stored per
// entry and summed per atom of the bond afterwards.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bondorder/conjugation_split.h"
#include "bondorder/many_body_forces.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "bondorder/pibond.h"
#include "bondorder/splines.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/kinds.h"
#include "core/tally.h"

namespace covmd {

double coordination[3][npmax + 1];

namespace {

// cos^0 .. cos^5 as repeated squaring forms them (c^3 = c * c^2,
// c^4 = c^2 * c^2, c^5 = c * c^4), formed once for every row evaluated.
struct CosPowers {
  double p[6];
  explicit CosPowers(double c) {
    p[0] = 1.0;
    p[1] = c;
    p[2] = c * c;
    p[3] = c * p[2];
    p[4] = p[2] * p[2];
    p[5] = c * p[4];
  }
};

// Value and slope of the quintic of one row (coefficients 1..6 multiply
// cos^0..cos^5), each sum in increasing power.
inline void row_polynomial(const double* gamma, const CosPowers& w, double& p, double& dp) {
  p = gamma[1] + gamma[2] * w.p[1];
  p += gamma[3] * w.p[2];
  p += gamma[4] * w.p[3];
  p += gamma[5] * w.p[4];
  p += gamma[6] * w.p[5];
  dp = gamma[2];
  dp += 2.0 * gamma[3] * w.p[1];
  dp += 3.0 * gamma[4] * w.p[2];
  dp += 4.0 * gamma[5] * w.p[3];
  dp += 5.0 * gamma[6] * w.p[4];
}

// angular_g, in a form the neighbour loop can inline.
inline void angular(int centre_type, double cos_theta, double coordination_n, double& g, double& dg_dcos,
                    double& dg_dn) {
  // Slot 1 is cos = 1, slot 25 cos = -1; truncation toward zero is part of the row boundaries.
  const int slot = static_cast<int>(-12.0 * cos_theta) + 13;
  const CosPowers w(cos_theta);
  dg_dn = 0.0;
  if (centre_type != atom_type::carbon) {
    row_polynomial(bo.gspline_h[bo.g_interval_h[slot]], w, g, dg_dcos);
    return;
  }
  const int row = bo.g_interval_c[slot];
  if (row != 4) {
    row_polynomial(bo.gspline_c[row], w, g, dg_dcos);
    return;
  }
  double p4, dp4, p5, dp5;
  row_polynomial(bo.gspline_c[4], w, p4, dp4);
  row_polynomial(bo.gspline_c[5], w, p5, dp5);
  double q = 0.0;
  double dq = 0.0;
  if (coordination_n <= bo.coord_switch_low) {
    q = 1.0;
  } else if (coordination_n < bo.coord_switch_high) {
    const double phi = bo.coord_switch_factor;
    q = (1.0 + std::cos(phi * (coordination_n - bo.coord_switch_low))) / 2.0;
    dq = -(phi / 2.0) * std::sin(phi * (coordination_n - bo.coord_switch_low));
  }
  dg_dn = dq * (p5 - p4);
  g = p4 + (p5 - p4) * q;
  dg_dcos = dp4 + (dp5 - dp4) * q;
}

}  // namespace

void angular_g(int centre_type, double cos_theta, double coordination_n, double& g, double& dg_dcos,
               double& dg_dn) {
  angular(centre_type, cos_theta, coordination_n, g, dg_dcos, dg_dn);
}

namespace {

constexpr int cap = pibond_side_capacity;

// One end of the current bond: the centre atom, its partner and the data of
// the centre's other neighbours.
struct Side {
  int centre;
  int partner;
  int count;                // neighbours in the workspace
  int entry[cap + 1];       // list entry centre -> neighbour
  double cos_t[cap + 1];    // cos of the angle partner-centre-neighbour
  double sin_t[cap + 1];    // filled only for the dihedral term
  double e[3][cap + 1];     // r_partner - r_neighbour
  double c_bond[cap + 1];   // (1/r) dcos/dr along centre-partner
  double c_near[cap + 1];   // along centre-neighbour
  double c_far[cap + 1];    // along partner-neighbour
  double d_near[cap + 1];   // force coefficient along centre-neighbour
  double d_far[cap + 1];    // force coefficient along partner-neighbour
  double cfun[cap + 1];     // conjugation weight of the neighbour
  double dcfun[cap + 1];    // f(centre-neighbour) * d(weight)/d(neighbour's coordination)
  double split_f[cap + 1];  // A * dS/d f(centre-neighbour), split table only
  double split_x[cap + 1];  // A * dS/d(neighbour's coordination), split table only
  double split_h[cap + 1];  // A * dS/d(neighbour's hydrogen coordination), split table only
  double count_c;           // 1 + carbon neighbours, partner excluded
  double count_h;           // 1 + hydrogen neighbours, partner excluded
  double sigma;             // sum over neighbours of f * G * E
  double s_bond;            // (1/r_ij) d(sigma)/d(r_ij)
  double s_coord;           // d(sigma)/dN, from the carbon blend
  double conj;              // conjugation sum M
  double p;                 // correction P of a carbon end, 0 for hydrogen
  double p_slope[3];        // dP/d(count of type t), t = 1 carbon, 2 hydrogen
  double b;                 // sigma-pi bond order
  double kappa;             // db/dX
};

// Both ends of each thread's current bond.
thread_local Side side_i;
thread_local Side side_j;

double dfc_over_r[nlmax + 1];   // (dfc/dr)/r per hydrocarbon entry
double bond_energy[nlmax + 1];  // bbar * A of the bond at entry s (i < j)
double unit_bond_energy[npmax + 1];  // minus those of the bonds of atom i, in list order

// FatalError lines carry no newline.
std::string message_line(FreeLine& line) {
  std::string_view text = line.view();
  text.remove_suffix(1);
  return std::string(text);
}

[[noreturn]] void too_many_neighbours(int centre, int partner) {
  FreeLine first;
  first.text("neighbours of one bond atom exceed").integer(cap);
  FreeLine second;
  second.text("i,j = ").integer(centre).integer(partner);
  throw FatalError(std::vector<std::string>{message_line(first), message_line(second)});
}

void counts_without_partner(Side& s, double f_ij) {
  s.count_c = coordination[atom_type::carbon][s.centre];
  s.count_h = coordination[atom_type::hydrogen][s.centre];
  if (sim.atom_type[s.partner] == atom_type::carbon)
    s.count_c -= f_ij;
  else
    s.count_h -= f_ij;
}

// Conjugation weight of the n-th neighbour k: 1 when k is a carbon with at
// most two neighbours besides the centre, 0 from three on, a cosine between.
void conjugation_weight(Side& s, int n, int k, double f_ak) {
  s.cfun[n] = 0.0;
  s.dcfun[n] = 0.0;
  if (sim.atom_type[k] != atom_type::carbon) return;
  const double x = coordination[atom_type::carbon][k] + coordination[atom_type::hydrogen][k] - f_ak - 2.0;
  if (x >= 3.0) return;
  if (x > 2.0) {
    s.cfun[n] = (1.0 + std::cos(sim.pi * (x - 2.0))) / 2.0;
    s.dcfun[n] = -(std::sin(sim.pi * (x - 2.0)) * f_ak * sim.pi) / 2.0;
  } else {
    s.cfun[n] = 1.0;
  }
}

// Neighbour loop of one end; d_ab = r_centre - r_partner, r_ab its length.
void neighbours(Side& s, const double d_ab[3], double r_ab) {
  s.count = 0;
  s.sigma = 0.0;
  s.s_bond = 0.0;
  s.s_coord = 0.0;
  s.conj = 0.0;
  const int a = s.centre;
  const int first = bl.nlist_start[a];
  const int end = bl.nlist_start[a + 1];
  if (end - first <= 1) return;
  const int ta = sim.atom_type[a];
  const int tb = sim.atom_type[s.partner];
  const double n_a = s.count_c + s.count_h - 2.0;
  const double r_ab_sq = r_ab * r_ab;
  for (int e = first; e < end; ++e) {
    if (bl.pair_kind[e] != pair_kind::hydrocarbon) continue;
    const int k = bl.nlist_j[e];
    if (k == s.partner) continue;
    if (s.count == cap) too_many_neighbours(a, s.partner);
    const int n = ++s.count;
    s.entry[n] = e;

    double r_bk_sq = 0.0;
    for (int c = 0; c < 3; ++c) {
      s.e[c][n] = bl.pair_vec[c][e] - d_ab[c];
      r_bk_sq += s.e[c][n] * s.e[c][n];
    }
    const double r_ak = bl.pair_dist[e];
    const double r_ak_sq = r_ak * r_ak;
    const double two_rr = 2.0 * r_ab * r_ak;
    double cos_t = (r_ab_sq + r_ak_sq - r_bk_sq) / two_rr;
    // Rounding can put a collinear triple just beyond +-1.
    if (cos_t > 1.0) cos_t = 1.0;
    if (cos_t < -1.0) cos_t = -1.0;
    s.cos_t[n] = cos_t;

    double g, g_cos, g_n;
    angular(ta, cos_t, n_a, g, g_cos, g_n);

    const double f_ak = bl.pair_fc[e];
    conjugation_weight(s, n, k, f_ak);
    s.conj += f_ak * s.cfun[n];

    const int tk = sim.atom_type[k];
    const double alpha = bo.bond_exp_alpha[ta][tb][tk];
    double ex = 1.0;
    if (alpha != 0.0) ex = bo.bond_exp_factor[ta][tb][tk] * std::exp(alpha * (r_ab - r_ak));

    s.c_far[n] = -2.0 / two_rr;
    s.c_bond[n] = (r_ab_sq - r_ak_sq + r_bk_sq) / (two_rr * r_ab_sq);
    s.c_near[n] = (-(r_ab_sq - r_ak_sq) + r_bk_sq) / (two_rr * r_ak_sq);

    const double gg = g * ex;
    const double g_c = f_ak * ex * g_cos;
    const double g_alpha = gg * f_ak * alpha;
    s.sigma += f_ak * gg;
    s.s_bond += g_alpha / r_ab + g_c * s.c_bond[n];
    s.d_near[n] = g_c * s.c_near[n] + (gg * bl.pair_dfc[e] - g_alpha) / r_ak;
    s.s_coord += ex * f_ak * g_n;
    s.d_far[n] = g_c * s.c_far[n];
  }
}

// Correction P of a carbon end from its hydrogen and carbon counts: the grid
// value when both counts are integral, the bicubic patch otherwise.
void correction(Side& s) {
  s.p = 0.0;
  s.p_slope[1] = 0.0;
  s.p_slope[2] = 0.0;
  if (sim.atom_type[s.centre] != atom_type::carbon) return;
  const int t = sim.atom_type[s.partner];
  // The 1e-12 lifts a count like 1 + f - f that rounding left just below an integer.
  int I = static_cast<int>(s.count_h + 1e-12);
  int J = static_cast<int>(s.count_c + 1e-12);
  if (std::fabs(I - s.count_h) > 1e-8 || std::fabs(J - s.count_c) > 1e-8) {
    double dp_dh, dp_dc;
    bcuint(1, t, s.count_h, s.count_c, I, J, s.p, dp_dh, dp_dc);
    s.p_slope[1] = dp_dc;
    s.p_slope[2] = dp_dh;
    return;
  }
  // Counts past the grid read its last cell.
  if (I > spline_grid) I = spline_grid;
  if (J > spline_grid) J = spline_grid;
  s.p = bo.corr2d_grid[t][I][J];
  s.p_slope[2] = bo.corr2d_grid_d1[t][I][J];
  s.p_slope[1] = bo.corr2d_grid_d2[t][I][J];
}

// The split correction of one end of a bond of kind t: adds its part of S_ij
// to `value` and of dS/dN_conj to `slope_n`, and fills the force
// coefficients of the end's conjugated neighbours.
void split_side(Side& s, int t, double n_conj, double a_ij, double& value, double& slope_n) {
  const bool centre_is_h = sim.atom_type[s.centre] == atom_type::hydrogen;
  for (int n = 1; n <= s.count; ++n) {
    s.split_f[n] = 0.0;
    s.split_x[n] = 0.0;
    s.split_h[n] = 0.0;
    if (s.cfun[n] == 0.0) continue;
    const int e = s.entry[n];
    const int k = bl.nlist_j[e];
    const double f_ak = bl.pair_fc[e];
    double h_k = coordination[atom_type::hydrogen][k] - 1.0;
    if (centre_is_h) h_k -= f_ak;
    double v, dv_dn, dv_dh;
    split_value(t, n_conj, h_k, v, dv_dn, dv_dh);
    const double weight = f_ak * s.cfun[n];
    value += weight * v;
    slope_n += weight * dv_dn;
    s.split_f[n] = a_ij * v * s.cfun[n];
    s.split_x[n] = a_ij * v * s.dcfun[n];
    s.split_h[n] = a_ij * weight * dv_dh;
  }
}

void sigma_pi(Side& s) {
  const double x = (s.p + 1.0) + s.sigma;
  s.b = std::pow(x, -0.5);
  s.kappa = -(s.b * 0.5) / x;
}

// Switch of the dihedral weight on sin(theta): w and dw/dcos; false when the
// angle is collinear and the neighbour takes no part.
bool angle_switch(double sin_t, double cos_t, double& w, double& dw) {
  const double low = bo.torsion_switch_low;
  const double high = bo.torsion_switch_high;
  w = 1.0;
  dw = 0.0;
  if (sin_t >= high) return true;
  if (sin_t <= low) return false;
  const double phi = sim.pi / (high - low);
  const double a = (sin_t - high) * phi;
  w = 0.5 * (1.0 + std::cos(a));
  dw = 0.5 * std::sin(a) * phi * cos_t / sin_t;
  return true;
}

// Cut-off of a neighbour in the dihedral term: hydrogen has its own from 1.3 to 1.6.
bool dihedral_cutoff(int e, double& u, double& du) {
  const double r = bl.pair_dist[e];
  if (sim.atom_type[bl.nlist_j[e]] != atom_type::hydrogen) {
    u = bl.pair_fc[e];
    du = bl.pair_dfc[e];
    return true;
  }
  if (r >= 1.6) return false;
  u = 1.0;
  du = 0.0;
  if (r >= 1.3) {
    const double psi = bo.tors_cut_factor;
    u = (1.0 + std::cos(psi * (r - 1.3))) / 2.0;
    du = -(psi / 2.0) * std::sin(psi * (r - 1.3));
  }
  return true;
}

// Dihedral sum D over the neighbours k of i and l of j; adds the forces of
// -A_ij * T * D at fixed A_ij and T as it goes.
template <class Forces>
double dihedral(const double (&d_ij)[3], double r_ij, double a_ij, double tors, Forces& forces) {
  for (Side* s : {&side_i, &side_j})
    for (int n = 1; n <= s->count; ++n) s->sin_t[n] = std::sqrt(1.0 - s->cos_t[n] * s->cos_t[n]);
  const int i = side_i.centre;
  const int j = side_j.centre;
  const double r_ij_sq = r_ij * r_ij;
  double d_sum = 0.0;
  for (int n = 1; n <= side_i.count; ++n) {
    const double sin_n = side_i.sin_t[n];
    const double cos_n = side_i.cos_t[n];
    double w_k, dw_k;
    if (!angle_switch(sin_n, cos_n, w_k, dw_k)) continue;
    const int ek = side_i.entry[n];
    const int k = bl.nlist_j[ek];
    double u_k, du_k;
    if (!dihedral_cutoff(ek, u_k, du_k)) continue;
    const double d_ik[3] = {bl.pair_vec[0][ek], bl.pair_vec[1][ek], bl.pair_vec[2][ek]};
    const double r_ik = bl.pair_dist[ek];
    const double t1[3] = {d_ik[1] * d_ij[2] - d_ik[2] * d_ij[1], d_ik[2] * d_ij[0] - d_ik[0] * d_ij[2],
                          d_ik[0] * d_ij[1] - d_ik[1] * d_ij[0]};
    const double c_ij = side_i.c_bond[n];
    const double c_ik = side_i.c_near[n];
    const double c_jk = side_i.c_far[n];

    for (int m = 1; m <= side_j.count; ++m) {
      const double sin_m = side_j.sin_t[m];
      const double cos_m = side_j.cos_t[m];
      double w_l, dw_l;
      if (!angle_switch(sin_m, cos_m, w_l, dw_l)) continue;
      const int el = side_j.entry[m];
      const int l = bl.nlist_j[el];
      double u_l, du_l;
      if (!dihedral_cutoff(el, u_l, du_l)) continue;
      const double d_jl[3] = {bl.pair_vec[0][el], bl.pair_vec[1][el], bl.pair_vec[2][el]};
      const double r_jl = bl.pair_dist[el];
      const double c_ji = side_j.c_bond[m];
      const double c_jl = side_j.c_near[m];
      const double c_il = side_j.c_far[m];

      const double den = r_ik * r_jl * r_ij * r_ij * sin_n * sin_m;
      const double t2[3] = {d_ij[1] * d_jl[2] - d_ij[2] * d_jl[1], d_ij[2] * d_jl[0] - d_ij[0] * d_jl[2],
                            d_ij[0] * d_jl[1] - d_ij[1] * d_jl[0]};
      double cw = 0.0;
      for (int c = 2; c >= 0; --c) cw += t1[c] * t2[c];
      const double cos_w = cw / den;
      const double o = 1.0 - cos_w * cos_w;
      d_sum += o * u_k * u_l * w_k * w_l;

      const double c1 = -((2.0 * a_ij * cos_w) / den) * tors * u_l * u_k * w_k * w_l;
      const double c2 = a_ij * o * tors;
      const double c3 = c1 * cw;
      // Gradients of cw with respect to d_ik, d_jl and d_ij.
      const double g_k[3] = {d_ij[1] * t2[2] - d_ij[2] * t2[1], d_ij[2] * t2[0] - d_ij[0] * t2[2],
                             d_ij[0] * t2[1] - d_ij[1] * t2[0]};
      const double g_l[3] = {t1[1] * d_ij[2] - t1[2] * d_ij[1], t1[2] * d_ij[0] - t1[0] * d_ij[2],
                             t1[0] * d_ij[1] - t1[1] * d_ij[0]};
      const double g_j[3] = {
          (t2[1] * d_ik[2] - t2[2] * d_ik[1]) + (d_jl[1] * t1[2] - d_jl[2] * t1[1]),
          (t2[2] * d_ik[0] - t2[0] * d_ik[2]) + (d_jl[2] * t1[0] - d_jl[0] * t1[2]),
          (t2[0] * d_ik[1] - t2[1] * d_ik[0]) + (d_jl[0] * t1[1] - d_jl[1] * t1[0])};

      const double along_ij = (w_k * dw_l * c_ji + dw_k * c_ij * w_l) * c2 * u_l * u_k -
                              (2.0 / r_ij_sq - (c_ij / (sin_n * sin_n)) * cos_n -
                               (c_ji / (sin_m * sin_m)) * cos_m) * c3;
      const double along_ik = c2 * u_l * u_k * dw_k * c_ik * w_l + (c2 * u_l * du_k / r_ik) * w_k * w_l -
                              (1.0 / (r_ik * r_ik) - (c_ik / (sin_n * sin_n)) * cos_n) * c3;
      const double along_jl = c2 * u_l * u_k * w_k * dw_l * c_jl + (c2 * u_k * du_l / r_jl) * w_k * w_l -
                              (1.0 / (r_jl * r_jl) - (c_jl / (sin_m * sin_m)) * cos_m) * c3;
      const double along_jk = c2 * u_l * u_k * dw_k * c_jk * w_l + (c_jk / (sin_n * sin_n)) * cos_n * c3;
      const double along_il = c2 * u_l * u_k * w_k * dw_l * c_il + (c_il / (sin_m * sin_m)) * cos_m * c3;

      const double d_jk[3] = {side_i.e[0][n], side_i.e[1][n], side_i.e[2][n]};
      const double d_il[3] = {side_j.e[0][m], side_j.e[1][m], side_j.e[2][m]};
      double f_ij[3], f_ik[3], f_jl[3], f_jk[3], f_il[3];
      for (int c = 0; c < 3; ++c) {
        f_ij[c] = c1 * g_j[c] + along_ij * d_ij[c];
        f_ik[c] = c1 * g_k[c] + along_ik * d_ik[c];
        f_jl[c] = c1 * g_l[c] + along_jl * d_jl[c];
        f_jk[c] = along_jk * d_jk[c];
        f_il[c] = along_il * d_il[c];
      }
      forces.pair(i, j, f_ij, d_ij);
      forces.pair(i, k, f_ik, d_ik);
      forces.pair(j, l, f_jl, d_jl);
      forces.pair(j, k, f_jk, d_jk);
      forces.pair(i, l, f_il, d_il);
    }
  }
  return d_sum;
}

// Forces on the neighbours of one end and, through the conjugation number, on
// their own neighbours. c_side = A * kappa, c_n = A * dPi/dN_conj, c_n_side =
// A * dPi/d(N + 1) of this end; `split`: the bond has the split correction.
template <class Forces>
void side_forces(const Side& s, double c_side, double c_n, double c_n_side, bool split, Forces& forces) {
  const int a = s.centre;
  const int b = s.partner;
  for (int n = 1; n <= s.count; ++n) {
    const int e = s.entry[n];
    const int k = bl.nlist_j[e];
    const double w = dfc_over_r[e];
    double y = (w * s.p_slope[sim.atom_type[k]] + s.d_near[n]) * c_side +
               (2.0 * s.conj * c_n * s.cfun[n] + c_n_side) * w + c_side * w * s.s_coord;
    if (split) y += s.split_f[n] * w;
    const double z = c_side * s.d_far[n];
    const double d_ak[3] = {bl.pair_vec[0][e], bl.pair_vec[1][e], bl.pair_vec[2][e]};
    const double d_bk[3] = {s.e[0][n], s.e[1][n], s.e[2][n]};
    const double f_near[3] = {y * d_ak[0], y * d_ak[1], y * d_ak[2]};
    const double f_far[3] = {z * d_bk[0], z * d_bk[1], z * d_bk[2]};
    forces.pair(a, k, f_near, d_ak);
    forces.pair(b, k, f_far, d_bk);

    // The conjugation weight of k depends on k's own coordination without a,
    // the split correction also on k's hydrogen coordination.
    double q = 2.0 * (c_n * s.dcfun[n]) * s.conj;
    double q_h = 0.0;
    if (split) {
      q += s.split_x[n];
      q_h = s.split_h[n];
    }
    const int first = bl.nlist_start[k];
    const int end = bl.nlist_start[k + 1];
    if ((q == 0.0 && q_h == 0.0) || end - first <= 1) continue;
    for (int e2 = first; e2 < end; ++e2) {
      if (bl.pair_kind[e2] != pair_kind::hydrocarbon || bl.nlist_j[e2] == a) continue;
      const double q_p = sim.atom_type[bl.nlist_j[e2]] == atom_type::hydrogen ? q + q_h : q;
      const double v = q_p * bl.pair_dfc[e2] / bl.pair_dist[e2];
      const double d_kp[3] = {bl.pair_vec[0][e2], bl.pair_vec[1][e2], bl.pair_vec[2][e2]};
      const double f[3] = {v * d_kp[0], v * d_kp[1], v * d_kp[2]};
      forces.pair(k, bl.nlist_j[e2], f, d_kp);
    }
  }
}

// Coordination numbers of every atom and (dfc/dr)/r of every hydrocarbon entry.
void coordination_counts() {
  many_body.for_atoms_by_range(pibond_reach, [](int i) {
    coordination[atom_type::carbon][i] = 1.0;
    coordination[atom_type::hydrogen][i] = 1.0;
    for (int e = bl.nlist_start[i]; e < bl.nlist_start[i + 1]; ++e) {
      if (bl.pair_kind[e] != pair_kind::hydrocarbon) continue;
      dfc_over_r[e] = bl.pair_dfc[e] / bl.pair_dist[e];
      coordination[sim.atom_type[bl.nlist_j[e]]][i] += bl.pair_fc[e];
    }
  });
}

// Recent results of radic and tor. During one pibond call the spline tables
// are fixed and both are pure functions of their arguments, while saturated
// structures (diamond, alkanes, most crystals) present the same few argument
// sets for almost every bond; a hit returns exactly what the call would.
// Emptied when a new pibond call first uses it, since the tables may change
// between runs.
class SplineMemo {
 public:
  void begin(unsigned call) {
    if (call_ == call) return;
    call_ = call;
    used_ = 0;
    next_ = 0;  // find reads slots 0 .. used_ - 1: the next record goes to slot 0
  }
  // True, with the results, when `kind` and x1..x3 (bit for bit) were seen.
  bool find(int kind, double& x1, double& x2, double& x3, double (&v)[4]) const {
    const std::uint64_t b1 = std::bit_cast<std::uint64_t>(x1);
    const std::uint64_t b2 = std::bit_cast<std::uint64_t>(x2);
    const std::uint64_t b3 = std::bit_cast<std::uint64_t>(x3);
    for (int n = 0; n < used_; ++n) {
      const Entry& e = entry_[n];
      if (e.kind != kind || e.in[0] != b1 || e.in[1] != b2 || e.in[2] != b3) continue;
      x1 = e.x[0];
      x2 = e.x[1];
      x3 = e.x[2];
      for (int k = 0; k < 4; ++k) v[k] = e.v[k];
      return true;
    }
    return false;
  }
  // Records a call: arguments in, arguments as the call left them, results.
  void add(int kind, const double (&in)[3], double x1, double x2, double x3, const double (&v)[4]) {
    Entry& e = entry_[next_];
    next_ = (next_ + 1) % slots;
    if (used_ < slots) ++used_;
    e.kind = kind;
    for (int k = 0; k < 3; ++k) e.in[k] = std::bit_cast<std::uint64_t>(in[k]);
    e.x[0] = x1;
    e.x[1] = x2;
    e.x[2] = x3;
    for (int k = 0; k < 4; ++k) e.v[k] = v[k];
  }

 private:
  static constexpr int slots = 8;
  struct Entry {
    int kind;
    std::uint64_t in[3];
    double x[3];
    double v[4];
  };
  Entry entry_[slots] = {};
  int used_ = 0;
  int next_ = 0;
  unsigned call_ = 0;
};

thread_local SplineMemo radic_memo;
thread_local SplineMemo tor_memo;
unsigned pibond_calls = 0;

// radic through the memo (it may clamp x1..x3 in place). Both memo lookups
// are inlined into each instantiation of bond, which the compiler would
// otherwise call at a cost of about 1 % of a carbon force call.
[[gnu::always_inline]] inline void radic_recent(int ti, int tj, double& x1, double& x2, double& x3, double (&v)[4]) {
  const int kind = ti + tj;
  if (radic_memo.find(kind, x1, x2, x3, v)) return;
  const double in[3] = {x1, x2, x3};
  radic(ti, tj, x1, x2, x3, v[0], v[1], v[2], v[3]);
  radic_memo.add(kind, in, x1, x2, x3, v);
}

// tor through the memo.
[[gnu::always_inline]] inline void tor_recent(double x1, double x2, double x3, double (&v)[4]) {
  if (tor_memo.find(0, x1, x2, x3, v)) return;
  const double in[3] = {x1, x2, x3};
  tor(x1, x2, x3, v[0], v[1], v[2], v[3]);
  tor_memo.add(0, in, x1, x2, x3, v);
}

// Forces of the bond at entry s of atom i (i < j); its energy goes to bond_energy[s].
template <class Forces>
void bond(int i, int s, Forces& forces) {
  const int j = bl.nlist_j[s];
  const int ti = sim.atom_type[i];
  const int tj = sim.atom_type[j];
  const double d_ij[3] = {bl.pair_vec[0][s], bl.pair_vec[1][s], bl.pair_vec[2][s]};
  const double d_ji[3] = {-d_ij[0], -d_ij[1], -d_ij[2]};
  const double r_ij = bl.pair_dist[s];
  const double f_ij = bl.pair_fc[s];

  side_i.centre = i;
  side_i.partner = j;
  side_j.centre = j;
  side_j.partner = i;
  counts_without_partner(side_i, f_ij);
  counts_without_partner(side_j, f_ij);
  neighbours(side_i, d_ij, r_ij);
  neighbours(side_j, d_ji, r_ij);
  correction(side_i);
  correction(side_j);
  sigma_pi(side_i);
  sigma_pi(side_j);

  // Radical/conjugation correction; radic may clamp x1, x2, x3 in place and tor
  // must see the clamped values.
  const double n_conj = (side_i.conj * side_i.conj + 1.0) + side_j.conj * side_j.conj;
  double x1 = side_i.count_c + side_i.count_h - 1.0;
  double x2 = side_j.count_c + side_j.count_h - 1.0;
  double x3 = n_conj;
  double pi[4];
  radic_recent(ti, tj, x1, x2, x3, pi);
  const double pi_ij = pi[0];
  double pi_1 = pi[1];
  double pi_2 = pi[2];
  double pi_3 = pi[3];
  double bbar = (side_j.b + side_i.b) + pi_ij;

  const double a_ij = bl.pair_attr[s];
  const bool split = conj_split.active && ti + tj <= 3;
  if (split) {
    double split = 0.0;
    double split_n = 0.0;
    split_side(side_i, ti + tj - 1, n_conj, a_ij, split, split_n);
    split_side(side_j, ti + tj - 1, n_conj, a_ij, split, split_n);
    bbar += split;
    pi_3 += split_n;
  }
  if (ti + tj == bo.torsion_type_sum) {
    double t[4];
    tor_recent(x1, x2, x3, t);
    const double tors = t[0];
    const double tors_1 = t[1];
    const double tors_2 = t[2];
    const double tors_3 = t[3];
    if (std::fabs(tors) > 1e-8) {
      double d_sum = 0.0;
      if (bl.nlist_start[i + 1] - bl.nlist_start[i] > 1 && bl.nlist_start[j + 1] - bl.nlist_start[j] > 1)
        d_sum = dihedral(d_ij, r_ij, a_ij, tors, forces);
      bbar += d_sum * tors;
      pi_1 += tors_1 * d_sum;
      pi_2 += tors_2 * d_sum;
      pi_3 += tors_3 * d_sum;
    }
  }

  bond_energy[s] = bbar * a_ij;

  const double c_i = a_ij * side_i.kappa;
  const double c_j = a_ij * side_j.kappa;
  const double c_n = a_ij * pi_3;
  const double x = (c_i * side_i.s_bond + c_j * side_j.s_bond) + bbar * bl.pair_dattr[s];
  const double f_bond[3] = {x * d_ij[0], x * d_ij[1], x * d_ij[2]};
  forces.pair(i, j, f_bond, d_ij);
  side_forces(side_i, c_i, c_n, a_ij * pi_1, split, forces);
  side_forces(side_j, c_j, c_n, a_ij * pi_2, split, forces);
}

// The per-atom energies in the order of the bonds, on one thread.
void add_bond_energies() {
  for (int i = 1; i <= sim.np; ++i)
    for (int s = bl.nlist_start[i]; s < bl.nlist_start[i + 1]; ++s) {
      const int j = bl.nlist_j[s];
      if (bl.pair_kind[s] != pair_kind::hydrocarbon || j <= i) continue;
      sim.atom_energy[i] -= bond_energy[s] / 2.0;
      sim.atom_energy[j] -= bond_energy[s] / 2.0;
    }
}

// The energy of the bonds of unit i (those to higher atoms), summed in their
// order as the unit made them.
double unit_energy(int i) { return unit_bond_energy[i]; }

// The per-atom sums of add_bond_energies through bl.mirror: each atom gathers
// the halves of its bonds (stored at the entry of the lower atom, whose kind
// its mirror shares) in the order of the bonds.
void gather_atom_energies() {
  many_body.for_atoms_by_range(pibond_reach, [](int a) {
    double e = sim.atom_energy[a];
    for (int k = bl.nlist_start[a]; k < bl.nlist_start[a + 1]; ++k)
      if (bl.pair_kind[k] == pair_kind::hydrocarbon) e -= bond_energy[bl.nlist_j[k] < a ? bl.mirror[k] : k] / 2.0;
    sim.atom_energy[a] = e;
  });
}

// On several ranks: the energies of the bonds (i, j) of a ghost i with an
// owned j > i, which j's share of the energies needs (i's owner adds their
// forces). The same doubles as in i's unit, so the same bits.
void ghost_bond_energies(unsigned call) {
  many_body.for_atoms_by_range(pibond_reach, [call](int i) {
    if (sim.atom_owned[i]) return;
    radic_memo.begin(call);
    tor_memo.begin(call);
    DroppedForces dropped;
    for (int s = bl.nlist_start[i]; s < bl.nlist_start[i + 1]; ++s) {
      const int j = bl.nlist_j[s];
      if (bl.pair_kind[s] == pair_kind::hydrocarbon && j > i && sim.atom_owned[j]) bond(i, s, dropped);
    }
  });
}

}  // namespace

void pibond() {
  const unsigned call = ++pibond_calls;
  coordination_counts();
  TermSumScope sums;
  if (many_body.owned_only) ghost_bond_energies(call);
  many_body.run_bond_term(
      pibond_reach,
      [call](int first, int last, auto& forces) {
        radic_memo.begin(call);
        tor_memo.begin(call);
        for (int i = first + 1; i <= last; ++i) {
          double e = 0.0;
          for (int s = bl.nlist_start[i]; s < bl.nlist_start[i + 1]; ++s)
            if (bl.pair_kind[s] == pair_kind::hydrocarbon && bl.nlist_j[s] > i) {
              bond(i, s, forces);
              e -= bond_energy[s];
            }
          unit_bond_energy[i] = e;
        }
      },
      unit_energy, gather_atom_energies, add_bond_energies);
  sums.publish();
}

}  // namespace covmd
