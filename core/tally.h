// What the force routines add up beyond energy, forces and the bond-order
// per-atom energies, for a client that asks: the virial, and the
// Lennard-Jones share of the per-atom energies. The run turns the virial on
// only for pressure control (integrate/barostat.h). The routines test the
// switches once per call and then run either the plain force code or the
// same code with these additions (a template argument), so the steps of a
// run without them do no extra work.
//
// The virial and the energies are summed by work units (an atom of a
// bond-order term, a row of the Lennard-Jones list, the repulsive pairs of an
// atom): each unit sums its own contributions in doubles, in its own order,
// on whichever thread runs it, and each unit's sum enters a fixed-point sum
// (parallel/fixed_sum.h) of the term, term_sums. Those sums are exact
// integers, so they do not depend on which thread, or which rank, adds a
// unit, nor in what order: the bits are those of one thread.
#pragma once

#include <cmath>
#include <limits>

#include "core/common_n.h"
#include "parallel/fixed_sum.h"

namespace covmd {

struct Tally {
  bool virial_on = false;
  double virial[3][3] = {};  // W[a][b] = sum of r_a F_b over every force contribution, eV
  bool pair_energies_on = false;
};

inline Tally tally;

// The fixed-point sums of the term being evaluated: its energy and, with
// tally.virial_on, its virial; ok turns false when a term was refused (not
// finite or too large), and the energy is then NaN.
struct TermSums {
  ForceSum energy;
  ForceSum virial[3][3];
  bool ok = true;
};

inline TermSums term_sums;
inline int term_sums_depth = 0;

// For several ranks: when set, called with the sums of a term's own units
// before they are used, to all-reduce them as integers (each ForceSum is a
// 128-bit two's-complement integer, ForceSum::add of the words; ok is an
// AND). Null on one rank.
inline void (*reduce_term_sums)(TermSums&) = nullptr;

// The scope of a term's sums. Scopes nest (caguts holds those of its
// many-body terms); the outermost one clears term_sums and, in publish(),
// adds them to sim.potential_energy and tally.virial.
class TermSumScope {
 public:
  TermSumScope() {
    if (term_sums_depth++ == 0) term_sums = TermSums{};
  }
  ~TermSumScope() { --term_sums_depth; }
  TermSumScope(const TermSumScope&) = delete;
  TermSumScope& operator=(const TermSumScope&) = delete;

  // In the outermost scope: the sums reduced, the energy and the virial
  // added to sim.potential_energy and tally.virial (each the double before
  // as one more fixed-point term, rounded once). Returns the energy of the
  // term (of the outermost scope), NaN when a term was refused.
  double publish() {
    if (term_sums_depth != 1) return 0.0;
    if (reduce_term_sums != nullptr) reduce_term_sums(term_sums);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ForceSum total;
    const bool ok = term_sums.ok && total.add(sim.potential_energy) && total.add(term_sums.energy);
    sim.potential_energy = ok ? total.value() : nan;
    if (tally.virial_on)
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
          ForceSum w;
          const bool taken = term_sums.ok && w.add(tally.virial[a][b]) && w.add(term_sums.virial[a][b]);
          tally.virial[a][b] = taken ? w.value() : nan;
        }
    return term_sums.ok ? term_sums.energy.value() : nan;
  }
};

// Adds e, one unit's energy, to the term's energy.
inline void add_unit_energy(double e) { term_sums.ok &= term_sums.energy.add(e); }

// The partial virial of each work unit 1..np of the term being summed.
inline double unit_virial[npmax + 1][3][3];

// Adds the partial virials of units 1..count to the term's virial; with
// owned_only those of the owned atoms alone (several ranks).
inline void add_unit_virials(int count, bool owned_only = false) {
  bool ok = true;
  for (int u = 1; u <= count; ++u) {
    if (owned_only && !sim.atom_owned[u]) continue;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) ok &= term_sums.virial[a][b].add(unit_virial[u][a][b]);
  }
  term_sums.ok &= ok;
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
