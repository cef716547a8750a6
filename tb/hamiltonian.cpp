// Neighbour search and Hamiltonian of the tight-binding carbon model.
//
// The neighbour table lists, for every atom, each atom of the central cell and
// of its 26 neighbouring cells that lies within the cut-off, together with the
// Cartesian position of that image. The Hamiltonian is built only from the
// lists of atoms 1..np-1 and then symmetrised from its lower triangle: the
// block of a pair a < j sits in the rows of j and the columns of a.
#include <cmath>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "tb/common_tb.h"

namespace covmd {

TightBindingState tb;

void tb_cell_from_box() {
  for (auto& row : tb.tb_cell)
    for (double& v : row) v = 0.0;
  for (int k = 0; k < 3; ++k) tb.tb_cell[k][k] = sim.box[k];
  // A tilted cell: b = (xy, b_y, 0), c = (xz, yz, c_z).
  tb.tb_cell[1][0] = sim.tilt[0];
  tb.tb_cell[2][0] = sim.tilt[1];
  tb.tb_cell[2][1] = sim.tilt[2];
  tb.tb_cutoff = 2.6;
}

double smooth(double r) {
  if (r >= 2.6) return 0.0;
  if (r < 2.45) {
    const double ratio = 1.536329 / r;
    // 0.10284431278705597 stands for (1.536329 / 2.18)^6.5 and is used as written.
    return ratio * ratio * std::exp(2.0 * (0.10284431278705597 - std::pow(r / 2.18, 6.5)));
  }
  const double t = r - 2.45;
  return ((0.354287433238 * t + 0.1932365259144) * t - 0.081885359517898) * t + 0.0067392620074314;
}

void neighbor() {
  const double rc2 = tb.tb_cutoff * tb.tb_cutoff;
  // The lower bound 0.01 A^2 widened from single precision; it drops the atom itself.
  const double self_bound = 0.009999999776482582;
  for (int i = 1; i <= sim.np; ++i) {
    int count = 0;
    for (int m = 0; m <= 26; ++m) {
      const int n3 = m / 9 - 1;
      const int n2 = (m % 9) / 3 - 1;
      const int n1 = m % 3 - 1;
      double shift[3];
      for (int l = 0; l < 3; ++l)
        shift[l] = n1 * tb.tb_cell[0][l] + n2 * tb.tb_cell[1][l] + n3 * tb.tb_cell[2][l];
      for (int j = 1; j <= sim.np; ++j) {
        const double x = sim.position[0][j] + shift[0];
        const double y = sim.position[1][j] + shift[1];
        const double z = sim.position[2][j] + shift[2];
        const double dx = sim.position[0][i] - x;
        const double dy = sim.position[1][i] - y;
        const double dz = sim.position[2][i] - z;
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < rc2 && d2 > self_bound) {
          if (count == tb_neighbor_capacity)
            throw FatalError({message_line(FreeLine()
                                               .text("atom")
                                               .integer(i)
                                               .text(" has more than")
                                               .integer(tb_neighbor_capacity)
                                               .text(" tight-binding neighbours")),
                              " increase tb_neighbor_capacity in common_tb and recompile"});
          ++count;
          tb.tb_neighbors[i][count] = j;
          tb.tb_image_x[i][count] = x;
          tb.tb_image_y[i][count] = y;
          tb.tb_image_z[i][count] = z;
        }
      }
    }
    tb.tb_neighbors[i][0] = count;
  }
}

void laske_h() {
  const int n = 4 * sim.np;
  for (int q = 1; q <= n; ++q)
    for (int p = 1; p <= n; ++p) tb_h(p, q) = 0.0;
  for (int q = 1; q <= n; ++q) tb_h(q, q) = (q % 4 == 1) ? tb.tb_e_s : tb.tb_e_p;

  const double v_ss = tb.tb_v_ss;
  const double v_sp = tb.tb_v_sp;
  const double v_sigma = tb.tb_v_pp_sigma;
  const double v_pi = tb.tb_v_pp_pi;
  for (int a = 1; a <= sim.np - 1; ++a) {
    for (int c = 1; c <= tb.tb_neighbors[a][0]; ++c) {
      const int j = tb.tb_neighbors[a][c];
      double d[3];
      const double r = image_separation(a, c, d);
      const double l = d[0] / r;
      const double m = d[1] / r;
      const double nn = d[2] / r;
      const double s = smooth(r);
      // Row orbital o of atom j, column orbital o' of atom a; blocks are stored,
      // so a later image of the same j replaces an earlier one.
      const int rj = 4 * (j - 1);
      const int ca = 4 * (a - 1);
      tb_h(rj + 1, ca + 1) = s * v_ss;
      tb_h(rj + 2, ca + 1) = s * v_sp * l;
      tb_h(rj + 3, ca + 1) = s * v_sp * m;
      tb_h(rj + 4, ca + 1) = s * v_sp * nn;
      tb_h(rj + 1, ca + 2) = -tb_h(rj + 2, ca + 1);
      tb_h(rj + 1, ca + 3) = -tb_h(rj + 3, ca + 1);
      tb_h(rj + 1, ca + 4) = -tb_h(rj + 4, ca + 1);
      tb_h(rj + 2, ca + 2) = s * (v_sigma * (l * l) + (1.0 - l * l) * v_pi);
      tb_h(rj + 3, ca + 3) = s * (v_sigma * (m * m) + (1.0 - m * m) * v_pi);
      tb_h(rj + 4, ca + 4) = s * (v_sigma * (nn * nn) + (1.0 - nn * nn) * v_pi);
      tb_h(rj + 3, ca + 2) = (v_sigma - v_pi) * s * l * m;
      tb_h(rj + 4, ca + 2) = (v_sigma - v_pi) * s * l * nn;
      tb_h(rj + 4, ca + 3) = (v_sigma - v_pi) * s * m * nn;
      tb_h(rj + 2, ca + 3) = tb_h(rj + 3, ca + 2);
      tb_h(rj + 2, ca + 4) = tb_h(rj + 4, ca + 2);
      tb_h(rj + 3, ca + 4) = tb_h(rj + 4, ca + 3);
    }
  }

  // Keep the lower triangle (row >= column).
  for (int p = 1; p <= n; ++p)
    for (int q = p; q <= n; ++q) tb_h(p, q) = tb_h(q, p);
}

}  // namespace covmd
