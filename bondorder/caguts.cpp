// `caguts`: the bond-order neighbour list, the per-entry pair data and the
// pair repulsion, then the many-body terms.
//
// The list is rebuilt only when list_rebuild_flag is 1, by an all-pairs scan
// that keeps blocks in increasing i and neighbours in increasing j; the
// many-body terms sum in that order. Atoms of types 5 and up take no part.
// Per-entry data are refreshed on every call; entries of pair_kind 0 keep
// whatever distance and table values an earlier call left.
#include <cmath>
#include <string>
#include <vector>

#include "bondorder/bondorder.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/pair_tables.h"
#include "bondorder/params.h"
#include "driver/common_n.h"
#include "driver/fatal.h"
#include "driver/format.h"
#include "driver/run_files.h"

namespace covmd {

BondOrderList bl;

namespace {

// Minimum image of a separation d along an axis of length L; halves go away
// from zero.
inline double minimum_image(double d, double L) {
  const double s = d / L;
  const double nearest = s >= 0.0 ? std::floor(s + 0.5) : -std::floor(0.5 - s);
  return d - L * nearest;
}

[[noreturn]] void list_overflow(int i, int j) {
  std::vector<std::string> lines = FreeLine().text("kend exceeds nlmax").lines();
  lines.push_back(FreeLine().text("i,j,np = ").integer(i).integer(j).integer(sim.np).lines().front());
  lines.push_back(FreeLine().text("increase nlmax and recompile").lines().front());
  throw FatalError(lines);
}

void build_list() {
  const int np = sim.np;
  int k = 0;
  for (int i = 1; i <= np; ++i) {
    bl.nlist_start[i] = k + 1;
    const int ti = sim.atom_type[i];
    if (ti > bo_types) continue;
    for (int j = 1; j <= np; ++j) {
      const int tj = sim.atom_type[j];
      if (j == i || tj > bo_types) continue;
      const double radius_sq = bo.list_radius_sq[ti][tj];
      // Far pairs are rejected as soon as a partial sum passes the radius.
      const double dx = minimum_image(sim.position[0][i] - sim.position[0][j], sim.box[0]);
      double r_sq = dx * dx;
      if (r_sq > radius_sq) continue;
      const double dy = minimum_image(sim.position[1][i] - sim.position[1][j], sim.box[1]);
      r_sq += dy * dy;
      if (r_sq > radius_sq) continue;
      const double dz = minimum_image(sim.position[2][i] - sim.position[2][j], sim.box[2]);
      r_sq += dz * dz;
      if (r_sq > radius_sq) continue;
      ++k;
      if (k > nlmax) list_overflow(i, j);
      bl.nlist_j[k] = j;
      bl.pair_i[k] = i;
      bl.pair_j[k] = j;
    }
  }
  bl.nlist_start[np + 1] = k + 1;
  bl.kend = k;
  FreeLine line;
  line.text("kend= ").integer(bl.kend);
  print_line(line.view());
}

// Separation, kind, tabulated pair functions and repulsion of every entry.
void refresh_entries() {
  const PairTables& t = pair_tables;
  for (int k = 1; k <= bl.kend; ++k) {
    const int i = bl.pair_i[k];
    const int j = bl.pair_j[k];
    const int ti = sim.atom_type[i];
    const int tj = sim.atom_type[j];
    bl.pair_kind[k] = 0;

    double d[3];
    double r_sq = 0.0;
    for (int m = 0; m < 3; ++m) {
      d[m] = minimum_image(sim.position[m][i] - sim.position[m][j], sim.box[m]);
      bl.pair_vec[m][k] = d[m];
      r_sq += d[m] * d[m];
    }
    if (r_sq > bo.cut_outer_sq[ti][tj]) continue;
    if (ti <= 2 && tj <= 2) bl.pair_kind[k] = 1;
    if (ti >= 3 && tj >= 3) bl.pair_kind[k] = 2;
    // A carbon or hydrogen atom coinciding with a silicon or germanium atom
    // passes the cut-off test with R2 = 0; its pair has no table to look up.
    if (bl.pair_kind[k] == 0) continue;

    const double r = std::sqrt(r_sq);
    bl.pair_dist[k] = r;
    const TablePoint p = table_point(r, t.table_step[ti][tj]);
    bl.pair_fc[k] = table_value(t.tab_fc[ti][tj], p);
    bl.pair_dfc[k] = table_value(t.tab_dfc[ti][tj], p);
    bl.pair_attr[k] = table_value(t.tab_attr[ti][tj], p);
    bl.pair_dattr[k] = table_value(t.tab_dattr[ti][tj], p);

    if (i < j) {
      const double v = table_value(t.tab_rep[ti][tj], p);
      const double dv = table_value(t.tab_drep[ti][tj], p);
      sim.potential_energy += v;
      sim.atom_energy[i] += v / 2.0;
      sim.atom_energy[j] += v / 2.0;
      for (int m = 0; m < 3; ++m) bl.pair_rep_force[m][k] = dv * d[m];
    }
  }
}

}  // namespace

void caguts() {
  for (int i = 1; i <= sim.np; ++i) sim.atom_energy[i] = 0.0;

  if (sim.list_rebuild_flag == 1) build_list();

  refresh_entries();

  for (int k = 1; k <= bl.kend; ++k) {
    const int i = bl.pair_i[k];
    const int j = bl.pair_j[k];
    if (bl.pair_kind[k] == 0 || i >= j) continue;
    for (int m = 0; m < 3; ++m) {
      sim.atom_force[m][i] += bl.pair_rep_force[m][k];
      sim.atom_force[m][j] -= bl.pair_rep_force[m][k];
    }
  }

  if (sim.type_population[1] + sim.type_population[2] != 0) pibond();
  if (sim.type_population[3] + sim.type_population[4] != 0) sili_germ();
}

}  // namespace covmd
