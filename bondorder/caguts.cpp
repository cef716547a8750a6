// `caguts`: the bond-order neighbour list, the per-entry pair data and the
// pair repulsion, then the many-body terms.
//
// The list is rebuilt only when list_rebuild_flag is 1. Blocks follow
// increasing i and neighbours increasing j, and the many-body terms sum in
// that order; the cell search (core/cell_search.h) makes exactly the list
// of the all-pairs scan, which remains for boxes with room for fewer than
// three cells along every axis (along some vector, in a tilted cell). Atoms
// of types 5 and up take no part.
// Per-entry data are refreshed on every call; entries of pair_kind none keep
// whatever distance and table values an earlier call left.
// Separations take the minimum image of core/periodic.h: per component in an
// orthorhombic box, TiltedImage in a tilted cell (one branch per entry).
// The cell build and the refresh run in parallel; the repulsion energies are
// stored per entry, summed per atom of the lower number (its unit) and the
// units' sums added in fixed point (core/tally.h); the repulsive forces are
// summed in list order (on a list laid out as the build makes it, each atom
// gathers its own share).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "bondorder/many_body_forces.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/pair_tables.h"
#include "bondorder/params.h"
#include "core/cell_search.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/kinds.h"
#include "core/periodic.h"
#include "core/row_build.h"
#include "core/run_files.h"
#include "core/tally.h"
#include "core/team.h"
#include "parallel/ranks.h"

namespace covmd {

BondOrderList bl;

namespace {

[[noreturn]] void list_overflow(int i, int j) {
  std::vector<std::string> lines = FreeLine().text("kend exceeds nlmax").lines();
  lines.push_back(FreeLine().text("i,j,np = ").integer(i).integer(j).integer(sim.np).lines().front());
  lines.push_back(FreeLine().text("increase nlmax and recompile").lines().front());
  lines.push_back(FreeLine().text("(CMake option COVMD_NLMAX)").lines().front());
  throw FatalError(lines);
}

inline void append_entry(int& k, int i, int j) {
  ++k;
  if (k > nlmax) list_overflow(i, j);
  bl.nlist_j[k] = j;
  bl.pair_i[k] = i;
  bl.pair_j[k] = j;
}

// reverse_entry[k]: the entry (j, i) of entry k = (i, j). Both directions of
// a pair are always listed, and the entries (j, i) with i < j lead block j in
// increasing i, so one cursor per atom pairs them in a single pass.
int reverse_entry[nlmax + 1];

void pair_reverse_entries() {
  static int cursor[npmax + 2];
  const int np = sim.np;
  for (int i = 1; i <= np; ++i) cursor[i] = bl.nlist_start[i];
  for (int i = 1; i <= np; ++i)
    for (int k = bl.nlist_start[i]; k < bl.nlist_start[i + 1]; ++k) {
      const int j = bl.nlist_j[k];
      if (j < i) continue;
      const int r = cursor[j]++;
      reverse_entry[k] = r;
      reverse_entry[r] = k;
    }
}

// Entries of the owned atoms of a list built on several ranks, until
// report_list_length prints their sum over the ranks; -1 when none is due.
long owned_entries = -1;

void print_list_length(long entries) {
  FreeLine line;
  line.text("kend= ").integer(entries);
  print_line(line.view());
}

void finish_list(int k) {
  bl.nlist_start[sim.np + 1] = k + 1;
  bl.kend = k;
  pair_reverse_entries();
  if (!many_body.owned_only) {
    print_list_length(k);
    return;
  }
  owned_entries = 0;
  for (int i = 1; i <= sim.np; ++i)
    if (sim.atom_owned[i]) owned_entries += bl.nlist_start[i + 1] - bl.nlist_start[i];
}

// The reference build: every j for every i.
void build_list_all_pairs() {
  const MinimumImage image;
  const int np = sim.np;
  int k = 0;
  for (int i = 1; i <= np; ++i) {
    bl.nlist_start[i] = k + 1;
    const int ti = sim.atom_type[i];
    if (ti > bo_types) continue;
    const double* radius_row = bo.list_radius_sq[ti];
    for (int j = 1; j <= np; ++j) {
      const int tj = sim.atom_type[j];
      if (j == i || tj > bo_types) continue;
      if (image.within(i, j, radius_row[tj])) append_entry(k, i, j);
    }
  }
  finish_list(k);
}

// Scratch of the cell build: each thread's accepted neighbours of one atom,
// the rows as the threads build them, row lengths.
thread_local int accepted[npmax];
int list_scratch[nlmax + 1];
int row_length[npmax + 2];

// Candidates of the cell grid, accepted by the same test and sorted by atom
// number: the list (and the atom pair named on overflow) is the one the
// all-pairs scan makes. False when the box is too small for the grid.
bool build_list_cells() {
  bool take[NTYPES + 1] = {};
  double reach_sq = 0.0;
  bool present[bo_types + 1] = {};
  for (int i = 1; i <= sim.np; ++i)
    if (sim.atom_type[i] <= bo_types) present[sim.atom_type[i]] = true;
  for (int a = 1; a <= bo_types; ++a) {
    take[a] = true;
    if (!present[a]) continue;
    for (int b = 1; b <= bo_types; ++b)
      if (present[b] && bo.list_radius_sq[a][b] > reach_sq) reach_sq = bo.list_radius_sq[a][b];
  }
  if (!bond_order_cells.bin(std::sqrt(reach_sq), take)) return false;

  const int np = sim.np;
  RowOverflow overflow;
  const int k = build_rows(
      np, nlmax, bl.nlist_start, bl.nlist_j, list_scratch, row_length,
      [](int i, int& n) -> const int* {
        n = 0;
        const int ti = sim.atom_type[i];
        if (ti > bo_types) return accepted;
        const double* radius_row = bo.list_radius_sq[ti];
        const auto within = [i, radius_row](int j, int tj, double r_sq) {
          return (j != i) & (r_sq <= radius_row[tj]);
        };
        n = bond_order_cells.near(i, 0, within, accepted);
        return accepted;
      },
      overflow);
  if (overflow.atom != 0) list_overflow(overflow.atom, overflow.item);
#pragma omp parallel for schedule(static) num_threads(team_threads(np))
  for (int i = 1; i <= np; ++i)
    for (int e = bl.nlist_start[i]; e < bl.nlist_start[i + 1]; ++e) {
      bl.pair_i[e] = i;
      bl.pair_j[e] = bl.nlist_j[e];
    }
  finish_list(k);
  return true;
}

void build_list() {
  if (pair_search == PairSearch::cells && build_list_cells()) return;
  build_list_all_pairs();
}

// Entry k = (i, j) with i > j from its reverse entry, computed earlier in the
// same pass: the minimum image of -d is exactly -d, and the distance, kind and
// (symmetric) table values are those of the reverse entry. A zero component
// is recomputed, since its sign follows the subtraction, not the negation.
void copy_reverse(int k, int r, const MinimumImage& image) {
  if (image.tilted) {
    double d[3];
    image.cell.separation(bl.pair_i[k], bl.pair_j[k], d);
    for (int m = 0; m < 3; ++m) {
      const double v = bl.pair_vec[m][r];
      bl.pair_vec[m][k] = v != 0.0 ? -v : d[m];
    }
  } else {
    for (int m = 0; m < 3; ++m) {
      const double v = bl.pair_vec[m][r];
      bl.pair_vec[m][k] = v != 0.0 ? -v
                                   : minimum_image(sim.position[m][bl.pair_i[k]] - sim.position[m][bl.pair_j[k]],
                                                   image.box[m], image.inner[m]);
    }
  }
  bl.pair_kind[k] = bl.pair_kind[r];
  if (bl.pair_kind[k] == pair_kind::none) return;
  bl.pair_dist[k] = bl.pair_dist[r];
  bl.pair_fc[k] = bl.pair_fc[r];
  bl.pair_dfc[k] = bl.pair_dfc[r];
  bl.pair_attr[k] = bl.pair_attr[r];
  bl.pair_dattr[k] = bl.pair_dattr[r];
}

double rep_energy[nlmax + 1];  // repulsion of entry k, for i < j

// Carbon and hydrogen atoms: the atoms of the first many-body term, pibond.
int hydrocarbon_atoms() { return sim.type_population[atom_type::carbon] + sim.type_population[atom_type::hydrogen]; }

// The atom ranges of the first many-body term, which the per-atom loops of
// the refresh share (bondorder/many_body_forces.h).
int term_ranges(const int*& begin) {
  const bool carbon = hydrocarbon_atoms() != 0;
  return many_body.next_ranges(carbon ? pibond_reach : sili_germ_reach, begin);
}

// The earlier entry (j, i) of entry k = (i, j) with i > j, or 0. A list not
// made by build_list (filled by hand) has no reverse map to trust.
inline int earlier_reverse(int k) {
  const int i = bl.pair_i[k];
  const int j = bl.pair_j[k];
  if (i < j) return 0;
  const int r = reverse_entry[k];
  return r >= 1 && r < k && bl.pair_i[r] == j && bl.pair_j[r] == i ? r : 0;
}

// Separation, kind, tabulated pair functions and repulsion of entry k; false
// when its bonded atoms coincide.
bool refresh_entry(int k, const PairTables& t, const MinimumImage& image) {
  const int i = bl.pair_i[k];
  const int j = bl.pair_j[k];
  const int ti = sim.atom_type[i];
  const int tj = sim.atom_type[j];
  bl.pair_kind[k] = pair_kind::none;

  double d[3];
  double r_sq = 0.0;
  if (image.tilted) {
    image.cell.separation(i, j, d);
    for (int m = 0; m < 3; ++m) {
      bl.pair_vec[m][k] = d[m];
      r_sq += d[m] * d[m];
    }
  } else {
    for (int m = 0; m < 3; ++m) {
      d[m] = minimum_image(sim.position[m][i] - sim.position[m][j], image.box[m], image.inner[m]);
      bl.pair_vec[m][k] = d[m];
      r_sq += d[m] * d[m];
    }
  }
  if (r_sq > bo.cut_outer_sq[ti][tj]) return true;
  if (ti <= atom_type::hydrogen && tj <= atom_type::hydrogen) bl.pair_kind[k] = pair_kind::hydrocarbon;
  if (ti >= atom_type::silicon && tj >= atom_type::silicon) bl.pair_kind[k] = pair_kind::silicon_germanium;
  // A carbon or hydrogen atom coinciding with a silicon or germanium atom
  // passes the cut-off test with R2 = 0; its pair has no table to look up.
  if (bl.pair_kind[k] == pair_kind::none) return true;
  // Coincident bonded atoms have no bond direction: every angle of the
  // many-body terms would be 0/0.
  if (r_sq == 0.0) return false;

  const double r = std::sqrt(r_sq);
  bl.pair_dist[k] = r;
  const TablePoint p = table_point(r, t.table_step[ti][tj]);
  bl.pair_fc[k] = table_value(t.tab_fc[ti][tj], p);
  bl.pair_dfc[k] = table_value(t.tab_dfc[ti][tj], p);
  bl.pair_attr[k] = table_value(t.tab_attr[ti][tj], p);
  bl.pair_dattr[k] = table_value(t.tab_dattr[ti][tj], p);

  if (i < j) {
    rep_energy[k] = table_value(t.tab_rep[ti][tj], p);
    const double dv = table_value(t.tab_drep[ti][tj], p);
    for (int m = 0; m < 3; ++m) bl.pair_rep_force[m][k] = dv * d[m];
  }
  return true;
}

// The repulsion of every pair in list order (block by block); the energy by
// units: unit a, the pairs (i, j) with i < j of block a, in list order.
void add_repulsion() {
  bool ok = true;
  for (int a = 1; a <= sim.np; ++a) {
    double unit_energy = 0.0;
    for (int k = bl.nlist_start[a]; k < bl.nlist_start[a + 1]; ++k) {
      const int i = bl.pair_i[k];
      const int j = bl.pair_j[k];
      if (bl.pair_kind[k] == pair_kind::none || i >= j) continue;
      unit_energy += rep_energy[k];
      sim.atom_energy[i] += rep_energy[k] / 2.0;
      sim.atom_energy[j] += rep_energy[k] / 2.0;
      for (int m = 0; m < 3; ++m) {
        sim.atom_force[m][i] += bl.pair_rep_force[m][k];
        sim.atom_force[m][j] -= bl.pair_rep_force[m][k];
      }
    }
    if (many_body.runs_unit(a)) ok &= term_sums.energy.add(unit_energy);
  }
  term_sums.ok &= ok;
}

// The entries (i, j) with i > j copied from their earlier reverse, and the
// repulsion of add_repulsion, on a paired list: each atom a copies the
// entries of its block and gathers its forces and energy in the order
// add_repulsion adds them (the pair of entry k is stored at whichever of k and
// its mirror has the lower first atom), and each unit atom the energy of its
// own pairs (j > a, in block order, as add_repulsion sums them).
void copy_reverse_and_gather_repulsion(const MinimumImage& image) {
  const int* begin;
  const int ranges = term_ranges(begin);
  ForceSum energy;
  bool ok = true;
#pragma omp parallel num_threads(ranges) reduction(&& : ok)
  {
    ForceSum part;
#pragma omp for schedule(static, 1)
    for (int range = 0; range < ranges; ++range) {
      for (int a = begin[range]; a < begin[range + 1]; ++a) {
        double e = sim.atom_energy[a];
        double unit_energy = 0.0;
        double f[3] = {sim.atom_force[0][a], sim.atom_force[1][a], sim.atom_force[2][a]};
        for (int k = bl.nlist_start[a]; k < bl.nlist_start[a + 1]; ++k) {
          if (bl.nlist_j[k] < a) {
            const int r = reverse_entry[k];
            copy_reverse(k, r, image);
            if (bl.pair_kind[r] == pair_kind::none) continue;
            e += rep_energy[r] / 2.0;
            for (int m = 0; m < 3; ++m) f[m] -= bl.pair_rep_force[m][r];
          } else if (bl.pair_kind[k] != pair_kind::none) {
            e += rep_energy[k] / 2.0;
            unit_energy += rep_energy[k];
            for (int m = 0; m < 3; ++m) f[m] += bl.pair_rep_force[m][k];
          }
        }
        if (many_body.runs_unit(a)) ok = part.add(unit_energy) && ok;
        sim.atom_energy[a] = e;
        for (int m = 0; m < 3; ++m) sim.atom_force[m][a] = f[m];
      }
    }
#pragma omp critical(repulsion_energy)
    ok = energy.add(part) && ok;
  }
  term_sums.ok &= ok;
  term_sums.ok &= term_sums.energy.add(energy);
}


// Every entry refreshed and the repulsion added; true when the list is
// paired. The entries (i, j) with i > j copy their
// earlier reverse once that is done. A list is paired when it is laid out as
// the build makes it: each block in strictly increasing order, pair_i and
// pair_j naming the block's atom and the neighbour, every entry (i, j) with
// j < i with its earlier reverse, and as many entries with j < i as with
// j > i. Since no block holds a neighbour twice, reverse_entry then maps the
// entries with j < i one to one onto those with j > i. A list filled by hand
// need not be paired (its reverse map may be stale); it is then summed
// serially.
bool refresh_entries() {
  const PairTables& t = pair_tables;
  const MinimumImage image;
  const int kend = bl.kend;
  int first_coincident = kend + 1;
  bool ordered = true;
  int lower = 0;
  int reversed = 0;
  int higher = 0;
  const int* begin;
  const int ranges = term_ranges(begin);
  // One thread sums serially: the gathers would only add work.
  const bool gathers = ranges > 1;
#pragma omp parallel for schedule(static, 1) num_threads(ranges) reduction(min : first_coincident) \
    reduction(&& : ordered) reduction(+ : lower, reversed, higher)
  for (int range = 0; range < ranges; ++range)
    for (int i = begin[range]; i < begin[range + 1]; ++i) {
      for (int k = bl.nlist_start[i]; k < bl.nlist_start[i + 1]; ++k) {
        const int j = bl.nlist_j[k];
        ordered = ordered && j != i && bl.pair_i[k] == i && bl.pair_j[k] == j &&
                  (k == bl.nlist_start[i] || bl.nlist_j[k - 1] < j);
        lower += j < i;
        higher += j > i;
        if (earlier_reverse(k) != 0)
          ++reversed;
        else if (!refresh_entry(k, t, image) && k < first_coincident)
          first_coincident = k;
      }
    }
  if (first_coincident <= kend) {
    const int i = bl.pair_i[first_coincident];
    const int j = bl.pair_j[first_coincident];
    throw FatalError(FreeLine().text("atoms").integer(i).text(" and").integer(j).text(" coincide").lines());
  }
  const bool paired = gathers && ordered && reversed == lower && lower == higher;
  if (paired) {
    copy_reverse_and_gather_repulsion(image);
    return true;
  }
#pragma omp parallel for schedule(static) num_threads(team_threads(sim.np))
  for (int k = 1; k <= kend; ++k)
    if (const int r = earlier_reverse(k)) copy_reverse(k, r, image);
  add_repulsion();
  return false;
}

// bl.mirror for the duration of the many-body terms.
class MirrorScope {
 public:
  explicit MirrorScope(const int* mirror) {
    bl.mirror = mirror;
  }
  ~MirrorScope() { bl.mirror = nullptr; }
  MirrorScope(const MirrorScope&) = delete;
  MirrorScope& operator=(const MirrorScope&) = delete;
};

// The virial of the pair repulsion, the entries of atom i's block its work
// unit (each pair counted at its entry from the lower atom).
void repulsion_virial() {
  const int np = sim.np;
#pragma omp parallel for schedule(static) num_threads(team_threads(np)) if (np >= parallel_atoms)
  for (int i = 1; i <= np; ++i) {
    double w[3][3] = {};
    for (int k = bl.nlist_start[i]; k < bl.nlist_start[i + 1]; ++k)
      if (bl.pair_kind[k] != pair_kind::none && bl.pair_i[k] < bl.pair_j[k])
        add_outer(w, bl.pair_vec[0][k], bl.pair_vec[1][k], bl.pair_vec[2][k], bl.pair_rep_force[0][k],
                  bl.pair_rep_force[1][k], bl.pair_rep_force[2][k]);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) unit_virial[i][a][b] = w[a][b];
  }
  add_unit_virials(np, many_body.owned_only);
}

}  // namespace

// Every rank builds its list at the same rebuilds (agreed), so all take part
// in the sum or none.
void report_list_length() {
  if (owned_entries < 0) return;
  std::int64_t entries = owned_entries;
  ranks::sum(&entries, 1);
  print_list_length(entries);
  owned_entries = -1;
}

void caguts() {
  TermSumScope sums;
  for (int i = 1; i <= sim.np; ++i) sim.atom_energy[i] = 0.0;

  if (sim.list_rebuild_flag == 1) build_list();

  const bool paired = refresh_entries();
  if (tally.virial_on) repulsion_virial();

  const MirrorScope scope(paired ? reverse_entry : nullptr);
  if (hydrocarbon_atoms() != 0) pibond();
  if (sim.type_population[atom_type::silicon] + sim.type_population[atom_type::germanium] != 0) sili_germ();
  sums.publish();
}

}  // namespace covmd
