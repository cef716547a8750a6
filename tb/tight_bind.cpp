// Energy and forces of the tight-binding carbon model.
//
// One evaluation: neighbour table and Hamiltonian, full diagonalisation, the
// lowest 2 * np levels doubly occupied, a repulsive energy sum_i f(x_i) with
// x_i = sum_j phi(r_ij), Hellmann-Feynman band forces plus repulsive forces.
// The energy is measured from free atoms, so an isolated atom has energy 0.
//
// The forces are the exact gradient of that energy: below 2.45 A dsmooth is
// the derivative of the exponential factor of s(r) and the assembly adds
// -2 s(r)/r; in the tail shell dsmooth carries +2 s(r)/r so that the same
// assembly yields s'(r); the repulsive force of pair i-j uses f'(x_i) + f'(x_j).
#include <cmath>
#include <cstddef>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/periodic.h"
#include "core/run_files.h"
#include "tb/common_tb.h"
#include "tb/tight_bind.h"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, std::size_t jobz_length,
                       std::size_t uplo_length);

namespace covmd {

namespace {

// Embedding polynomial f(x) = c0 + c1 x + c2 x^2 + c3 x^3 + c4 x^4.
constexpr double embed_c0 = -2.5909764766693115;
constexpr double embed_c1 = 0.5721151498619;
constexpr double embed_c2 = -0.0017896349903996;
constexpr double embed_c3 = 2.3539221516757e-05;
constexpr double embed_c4 = -1.24251169551587e-07;

// Pair function phi(r) = phi0 (d0/r)^m exp(m (kappa - (r/dc)^mc)).
constexpr double phi0 = 8.18555;
constexpr double pair_d0 = 1.64;
constexpr double pair_m = 3.30304;
constexpr double pair_dc = 2.1052;
constexpr double pair_mc = 8.655;
constexpr double pair_kappa = 0.11487638;  // stands for (d0/dc)^mc, used as written

// Multi-atom cells below this width between opposite faces would list one
// neighbour twice or an atom's own images, which the Hamiltonian cannot represent.
constexpr double min_multi_atom_box = 5.2;

// Full spectrum of tb_hamiltonian into tb_eigenvalues and tb_eigenvectors; the
// Hamiltonian itself is left untouched.
void diagonalise() {
  for (int e = 0; e < norb * norb; ++e) tb.tb_eigenvectors[e] = tb.tb_hamiltonian[e];
  const int n = norb;
  const int lda = norb;
  const int lwork = tb_work_size;
  tb.tb_solver_error = 0;
  dsyev_("V", "L", &n, tb.tb_eigenvectors, &lda, tb.tb_eigenvalues + 1, tb.tb_work, &lwork, &tb.tb_solver_error,
         1, 1);
  if (tb.tb_solver_error != 0)
    throw FatalError(message_line(FreeLine().text("eigen-solver dsyev failed, info=").integer(tb.tb_solver_error)));
}

}  // namespace

double xkorjaus(double r) {
  if (r >= 2.6) return 0.0;
  if (r < 2.57)
    return phi0 * std::pow(pair_d0 / r, pair_m) * std::exp(pair_m * (pair_kappa - std::pow(r / pair_dc, pair_mc)));
  const double t = r - 2.57;
  return ((-0.0033923115115612745 * t - 0.0001775411219568923) * t - 1.4932261365174782e-06) * t +
         2.339781346449854e-08;
}

double dkorj(double r) {
  if (r >= 2.6) return 0.0;
  if (r < 2.57) {
    const double b = std::pow(r / pair_dc, pair_mc);
    return -std::exp(pair_m * (pair_kappa - b)) * (phi0 * std::pow(pair_d0 / r, pair_m) * pair_m / r) *
           (pair_mc * b + 1.0);
  }
  const double t = r - 2.57;
  // -0.0003550822439137846 is twice the quadratic tail coefficient.
  return (3.0 * (-0.0033923115115612745) * t - 0.0003550822439137846) * t - 1.4932261365174782e-06;
}

double dsmooth(double r) {
  if (r >= 2.6) return 0.0;
  if (r < 2.45) {
    const double p = std::pow(r / 2.18, 6.5);
    const double ratio = 1.536329 / r;
    return -std::exp(2.0 * (0.10284431278705597 - p)) * (2.0 * ratio * ratio * 6.5 * p / r);
  }
  // Tail polynomial derivative; the +2 s/r cancels the -2 s/r of the assembly.
  const double t = r - 2.45;
  return (3.0 * 0.354287433238 * t + 0.3864730518288) * t - 0.081885359517898 + 2.0 * smooth(r) / r;
}

double e_corr() {
  double energy = 0.0;
  for (int i = 1; i <= sim.np; ++i) {
    double x = 0.0;
    for (int c = 1; c <= tb.tb_neighbors[i][0]; ++c) {
      double d[3];
      x += xkorjaus(image_separation(i, c, d));
    }
    tb.tb_embed[i] = (((embed_c4 * x + embed_c3) * x + embed_c2) * x + embed_c1) * x + embed_c0;
    // 7.0617664550271e-05 and -0.0035792699807992 are 3 c3 and 2 c2.
    tb.tb_embed_deriv[i] = ((4.0 * embed_c4 * x + 7.0617664550271e-05) * x - 0.0035792699807992) * x + embed_c1;
    energy += tb.tb_embed[i];
  }
  return energy;
}

void force() {
  const int occupied = tb.tb_occupied_count;
  for (int q = 1; q <= 4 * sim.np; ++q)
    for (int k = 1; k <= occupied; ++k) tb_c(k, q) = tb_z(q, k);
  for (auto& g : tb.tb_band_gradient)
    for (double& v : g) v = 0.0;

  const double v_ss = tb.tb_v_ss;
  const double v_sp = tb.tb_v_sp;
  const double v_sigma = tb.tb_v_pp_sigma;
  const double v_pi = tb.tb_v_pp_pi;
  auto& dh = tb.tb_dh;
  for (int i = 1; i <= sim.np; ++i) {
    for (int entry = 1; entry <= tb.tb_neighbors[i][0]; ++entry) {
      const int j = tb.tb_neighbors[i][entry];
      double d[3];
      const double r = image_separation(i, entry, d);
      const double e[3] = {d[0] / r, d[1] / r, d[2] / r};
      const double g = smooth(r) / r;
      const double ds = dsmooth(r) - 2.0 * g;  // s'(r)
      const double ds1 = ds - g;
      const double ds2 = ds - 2.0 * g;
      for (int c = 0; c < 3; ++c) {
        dh[0][0][c] = v_ss * ds * e[c];
        for (int a = 0; a < 3; ++a) {
          const double delta_ac = a == c ? 1.0 : 0.0;
          dh[0][a + 1][c] = v_sp * (ds1 * e[a] * e[c] + g * delta_ac);
          dh[a + 1][0][c] = -dh[0][a + 1][c];
          for (int b = 0; b < 3; ++b) {
            const double delta_bc = b == c ? 1.0 : 0.0;
            const double delta_ab = a == b ? 1.0 : 0.0;
            dh[a + 1][b + 1][c] = (v_sigma - v_pi) * (ds2 * e[a] * e[b] * e[c] + g * (delta_ac * e[b] + delta_bc * e[a])) +
                                  v_pi * delta_ab * ds * e[c];
          }
        }
      }
      // Halved diagonal: the two terms below then count every (alpha, beta) once.
      for (int alpha = 0; alpha < 4; ++alpha)
        for (int c = 0; c < 3; ++c) dh[alpha][alpha][c] *= 0.5;

      const int io = 4 * (i - 1);
      const int jo = 4 * (j - 1);
      for (int c = 0; c < 3; ++c) {
        double gradient = tb.tb_band_gradient[i][c];
        for (int alpha = 1; alpha <= 4; ++alpha) {
          for (int beta = alpha; beta <= 4; ++beta) {
            const double h_ab = dh[alpha - 1][beta - 1][c];
            const double h_ba = dh[beta - 1][alpha - 1][c];
            const double* ci_alpha = &tb_c(1, io + alpha);
            const double* cj_beta = &tb_c(1, jo + beta);
            const double* cj_alpha = &tb_c(1, jo + alpha);
            const double* ci_beta = &tb_c(1, io + beta);
            for (int k = 0; k < occupied; ++k)
              gradient += 4.0 * ci_alpha[k] * h_ab * cj_beta[k] + 4.0 * cj_alpha[k] * h_ba * ci_beta[k];
          }
        }
        tb.tb_band_gradient[i][c] = gradient;
      }
    }
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] -= tb.tb_band_gradient[i][c];

    for (int entry = 1; entry <= tb.tb_neighbors[i][0]; ++entry) {
      const int j = tb.tb_neighbors[i][entry];
      double d[3];
      const double r = image_separation(i, entry, d);
      const double w = dkorj(r) * (tb.tb_embed_deriv[i] + tb.tb_embed_deriv[j]) / r;
      for (int c = 0; c < 3; ++c) sim.atom_force[c][i] -= w * d[c];
    }
  }
}

void tight_bind() {
  if (sim.np != natx)
    throw FatalError({message_line(FreeLine().text("set natx=").integer(sim.np).text(" in common_tb and recompile")),
                      " (CMake option COVMD_NATX)"});
  double width[3];
  perpendicular_widths(sim.box, sim.tilt, width);
  if (sim.np > 1 && (width[0] < min_multi_atom_box || width[1] < min_multi_atom_box ||
                     width[2] < min_multi_atom_box))
    throw FatalError({message_line(FreeLine()
                                       .text("box=")
                                       .real(sim.box[0])
                                       .real(sim.box[1])
                                       .real(sim.box[2])
                                       .text(" too small for")
                                       .integer(sim.np)
                                       .text(" tight-binding atoms")),
                      cell_tilted() ? message_line(FreeLine()
                                                          .text("cell widths=")
                                                          .real(width[0])
                                                          .real(width[1])
                                                          .real(width[2])
                                                          .text(" must be at least 5.2"))
                                       : std::string(" with more than one atom every box length must be at least 5.2")});

  tb_cell_from_box();
  tb.tb_occupied_count = 2 * sim.np;
  const double band_free = sim.np * (2.0 * tb.tb_e_s + 2.0 * tb.tb_e_p);
  const double reference = sim.np * embed_c0 + band_free;

  neighbor();
  laske_h();
  diagonalise();
  tb.tb_repulsive_energy = e_corr();
  force();

  double band = 0.0;
  for (int k = 1; k <= tb.tb_occupied_count; ++k) band += 2.0 * tb.tb_eigenvalues[k];
  tb.tb_band_energy = band;
  sim.potential_energy = tb.tb_band_energy + tb.tb_repulsive_energy - reference;

  print_line(FreeLine().text("band energy,bond energy= ").real(tb.tb_band_energy).real(tb.tb_band_energy - band_free).view());

  if (sim.step_index == sim.total_steps) dos();
}

}  // namespace covmd
