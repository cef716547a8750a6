// The silicon/germanium many-body term: the attractive part of the
// three-body silicon/germanium potential, weighted by a bond order b_ij.
//
// Every ordered bond i->j between two Si/Ge atoms (list entries with
// pair_kind silicon_germanium) is treated on its own: b_ij depends on the
// angles j-i-k to the other Si/Ge neighbours k of i, and the energy
// -b_ij * fc * V_A (V_A already halved in pair_attr) and its forces on i, j
// and every k are added. The repulsion of the same pairs is added by caguts.
//
// Per-type parameters are those of the centre i; the types of j and k enter
// only through the pair tables. Sums follow the list order, so the result is
// deterministic for a given list.
//
// Blocks of atoms are evaluated in parallel (bondorder/many_body_forces.h)
// with the forces summed in fixed point; the bond energies are stored per
// entry and summed per centre afterwards. Each thread's scratch is sized
// for nsgmax neighbours of one atom; an atom with more Si/Ge entries stops
// the run before anything of it is computed.
#include <cmath>
#include <string>
#include <string_view>

#include "bondorder/many_body_forces.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/tally.h"

namespace covmd {

namespace {

inline constexpr int nsgmax = 250;  // Si/Ge neighbours of one atom

// Each thread's scratch for its current atom i (separate objects, which the
// compiler knows the force arrays cannot alias).
// Kind-2 entries of the block of i, in list order.
thread_local int sg_entry[nsgmax];
// The atoms the forces of centre i touch, by their rows in the unit's sums:
// i, then the neighbour of sg_entry[n] at n + 1.
thread_local int sg_atom[nsgmax + 1];
// Per neighbour k of the current bond i->j: r_j - r_k and the force factors.
thread_local double jk_vec[3][nsgmax];
thread_local double k_factor[nsgmax];
thread_local double jk_factor[nsgmax];

double bond_energy[nlmax + 1];  // -V_A * b_ij of the bond at entry ij
double centre_energy[npmax + 1];  // those of the bonds i->j of centre i, in list order

// A FreeLine's text without the newline it ends with.
std::string message_line(FreeLine& line) {
  std::string_view text = line.view();
  text.remove_suffix(1);
  return std::string(text);
}

[[noreturn]] void too_many_neighbours(int i, int count) {
  FreeLine l1;
  l1.text("Si/Ge neighbours of one atom exceed nsgmax");
  FreeLine l2;
  l2.text("i,neighbours,nsgmax = ").integer(i).integer(count).integer(nsgmax);
  FreeLine l3;
  l3.text("increase nsgmax and recompile");
  throw FatalError({message_line(l1), message_line(l2), message_line(l3)});
}

// The forces of the bonds i->j of atom i; their energies go to bond_energy.
template <class Forces>
void centre(int i, Forces& forces) {
  const int first = bl.nlist_start[i];
  const int last = bl.nlist_start[i + 1];

  int nsg = 0;
  for (int e = first; e < last; ++e) {
    if (bl.pair_kind[e] != pair_kind::silicon_germanium) continue;
    if (nsg == nsgmax) {
      int total = nsg;
      for (int rest = e; rest < last; ++rest)
        if (bl.pair_kind[rest] == pair_kind::silicon_germanium) ++total;
      too_many_neighbours(i, total);
    }
    sg_entry[nsg++] = e;
  }
  centre_energy[i] = 0.0;
  if (nsg == 0) return;
  sg_atom[0] = i;
  for (int a = 0; a < nsg; ++a) sg_atom[a + 1] = bl.nlist_j[sg_entry[a]];
  forces.set_rows(sg_atom, nsg + 1);

  const int ti = sim.atom_type[i];
  const double n = bo.ters_n[ti];
  const double m = bo.ters_inv_2n[ti];
  const double beta = bo.ters_beta[ti];
  const double c_sq = bo.ters_c_sq[ti];
  const double d_sq = bo.ters_d_sq[ti];
  const double h = bo.ters_h[ti];
  const double inv_d_sq = 1.0 / d_sq;
  double energy = 0.0;

  for (int a = 0; a < nsg; ++a) {
    const int ij = sg_entry[a];
    const double dij_x = bl.pair_vec[0][ij];
    const double dij_y = bl.pair_vec[1][ij];
    const double dij_z = bl.pair_vec[2][ij];
    const double rij = bl.pair_dist[ij];
    const double rij_sq = rij * rij;

    double zeta = 0.0;
    double zsum = 0.0;  // (1/r_ij) d zeta / d r_ij at fixed r_ik, r_jk
    int count = 0;
    for (int c = 0; c < nsg; ++c) {
      if (c == a) continue;
      const int ik = sg_entry[c];
      const double ux = bl.pair_vec[0][ik] - dij_x;
      const double uy = bl.pair_vec[1][ik] - dij_y;
      const double uz = bl.pair_vec[2][ik] - dij_z;
      const double rjk_sq = ux * ux + uy * uy + uz * uz;
      const double rik = bl.pair_dist[ik];

      const double den = 2.0 * rij * rik;
      const double delta = rij_sq - rik * rik;
      const double cos_theta = (rij_sq + rik * rik - rjk_sq) / den;

      const double s = h + cos_theta;
      const double q = d_sq + s * s;
      const double g = 1.0 + c_sq * (inv_d_sq - 1.0 / q);
      const double dg = 2.0 * c_sq * s / (q * q);

      const double w = beta * bl.pair_fc[ik];
      zeta += w * g;
      const double t = w * dg;
      zsum += t * (delta + rjk_sq) / (den * rij_sq);

      jk_vec[0][count] = ux;
      jk_vec[1][count] = uy;
      jk_vec[2][count] = uz;
      // d(beta fc g)/dr_ik: the cut-off derivative multiplies beta g, not w g.
      k_factor[count] = t * (rjk_sq - delta) / (den * (rik * rik)) + beta * g * bl.pair_dfc[ik] / rik;
      jk_factor[count] = t * (-2.0 / den);
      ++count;
    }

    const double zeta_n = zeta != 0.0 ? std::pow(zeta, n) : 0.0;
    const double base = 1.0 + zeta_n;
    const double bij = std::pow(base, -m);
    // n - 1 < 0 for both elements, so zeta^(n-1) is not formed at zeta = 0.
    const double dbij = zeta != 0.0 ? -(m * bij / base) * n * std::pow(zeta, n - 1.0) : 0.0;

    const double v = bl.pair_attr[ij];
    bond_energy[ij] = -v * bij;
    energy += bond_energy[ij];

    const double radial = bij * bl.pair_dattr[ij] + v * dbij * zsum;
    const double d_ij[3] = {dij_x, dij_y, dij_z};
    const double f_ij[3] = {radial * dij_x, radial * dij_y, radial * dij_z};
    forces.pair_rows(0, a + 1, f_ij, d_ij);

    if (dbij == 0.0) continue;
    const double vdb = v * dbij;
    int slot = 0;
    for (int c = 0; c < nsg; ++c) {
      if (c == a) continue;
      const int ik = sg_entry[c];
      const double fk = vdb * k_factor[slot];
      const double d_ik[3] = {bl.pair_vec[0][ik], bl.pair_vec[1][ik], bl.pair_vec[2][ik]};
      const double f_ik[3] = {fk * d_ik[0], fk * d_ik[1], fk * d_ik[2]};
      forces.pair_rows(0, c + 1, f_ik, d_ik);

      const double fjk = vdb * jk_factor[slot];
      const double d_jk[3] = {jk_vec[0][slot], jk_vec[1][slot], jk_vec[2][slot]};
      const double f_jk[3] = {fjk * d_jk[0], fjk * d_jk[1], fjk * d_jk[2]};
      forces.pair_rows(a + 1, c + 1, f_jk, d_jk);
      ++slot;
    }
  }
  centre_energy[i] = energy;
}

// The per-atom energies in the order of the bonds, on one thread.
void add_bond_energies() {
  for (int i = 1; i <= sim.np; ++i)
    for (int ij = bl.nlist_start[i]; ij < bl.nlist_start[i + 1]; ++ij) {
      if (bl.pair_kind[ij] != pair_kind::silicon_germanium) continue;
      const double e = bond_energy[ij];
      sim.atom_energy[i] += e / 2.0;
      sim.atom_energy[bl.nlist_j[ij]] += e / 2.0;
    }
}

// The energy of the bonds i->j of unit i, summed in list order as the unit made them.
double unit_energy(int i) { return centre_energy[i]; }

// The per-atom sums of add_bond_energies through bl.mirror: atom a meets the
// bonds j->a of lower j, then its own, then those of higher j, as the bonds
// come in list order. (A mirror shares its entry's kind.)
void gather_atom_energies() {
  many_body.for_atoms_by_range(sili_germ_reach, [](int a) {
    const int first = bl.nlist_start[a];
    const int end = bl.nlist_start[a + 1];
    int split = first;  // first entry to a higher atom
    while (split < end && bl.nlist_j[split] < a) ++split;
    double e = sim.atom_energy[a];
    for (int k = first; k < split; ++k)
      if (bl.pair_kind[k] == pair_kind::silicon_germanium) e += bond_energy[bl.mirror[k]] / 2.0;
    for (int k = first; k < end; ++k)
      if (bl.pair_kind[k] == pair_kind::silicon_germanium) e += bond_energy[k] / 2.0;
    for (int k = split; k < end; ++k)
      if (bl.pair_kind[k] == pair_kind::silicon_germanium) e += bond_energy[bl.mirror[k]] / 2.0;
    sim.atom_energy[a] = e;
  });
}

// On several ranks: the bonds of a ghost centre with an owned neighbour, for
// that neighbour's share of the energies (the centre's owner adds their
// forces). The same doubles as in the centre's unit, so the same bits.
void ghost_bond_energies() {
  many_body.for_atoms_by_range(sili_germ_reach, [](int i) {
    if (sim.atom_owned[i]) return;
    bool bonded_to_owned = false;
    for (int ij = bl.nlist_start[i]; ij < bl.nlist_start[i + 1]; ++ij)
      bonded_to_owned = bonded_to_owned ||
                        (bl.pair_kind[ij] == pair_kind::silicon_germanium && sim.atom_owned[bl.nlist_j[ij]]);
    if (!bonded_to_owned) return;
    DroppedForces dropped;
    centre(i, dropped);
  });
}

}  // namespace

// Adds, for every ordered Si/Ge bond i->j, the energy -V_A(r_ij) * b_ij with
// b_ij = (1 + zeta^n)^(-1/(2n)), zeta = sum_k beta * fc(r_ik) * g(theta_jik),
// g = 1 + c^2/d^2 - c^2/(d^2 + (h + cos theta)^2), and its exact forces.
void sili_germ() {
  TermSumScope sums;
  if (many_body.owned_only) ghost_bond_energies();
  many_body.run_bond_term(
      sili_germ_reach,
      [](int first, int last, auto& forces) {
        for (int i = first + 1; i <= last; ++i) centre(i, forces);
      },
      unit_energy, gather_atom_energies, add_bond_energies);
  sums.publish();
}

}  // namespace covmd
