// The parameter set of the bond-order model and its set-up `param`.
//
// `bo` holds the constant data from program start (see reset_params); `param`
// reads the five spline files (and the optional conj_split.d), completes the correction tables, checks that the
// files belong together and fills the pair, per-type and triple tables. Every
// pair value is stored for (i, j) and (j, i).
#include <cmath>
#include <cstring>

#include "bondorder/bondorder.h"
#include "bondorder/conjugation_split.h"
#include "bondorder/params.h"
#include "bondorder/spline_files.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/run_files.h"

namespace covmd {

BondOrderParams bo;

namespace {

constexpr int C = 1;
constexpr int H = 2;
constexpr int Si = 3;
constexpr int Ge = 4;

// Angular polynomial coefficients; single-precision values widened exactly.
constexpr double start_gspline_c[6][7] = {
    {},
    {0.0, 0.2817215919494629, 1.0629119873046875, 2.1367359161376953, 2.533951997756958, 1.5547360181808472,
     0.3863295912742615},
    {0.0, 0.2817215919494629, 1.0629119873046875, 2.1367359161376953, 2.533951997756958, 1.5547360181808472,
     0.3863295912742615},
    {0.0, 0.6900668740272522, 5.460691452026367, 23.013456344604492, 54.915191650390625, 68.62036895751953,
     34.70897674560547},
    {0.0, 0.3754490911960602, 1.4072527885437012, 2.255103826522827, 2.028902292251587, 1.4269812107086182,
     0.5063108205795288},
    {0.0, 0.27185580134391785, 0.48927274346351624, -0.4328199028968811, -0.5616795420646667, 1.2708749771118164,
     -0.03750409185886383},
};

constexpr double start_gspline_h[4][7] = {
    {},
    {0.0, 270.4678039550781, 1549.7012939453125, 3781.92724609375, 4582.33740234375, 2721.5380859375,
     630.6585693359375},
    {0.0, 16.95632553100586, -21.059083938598633, -102.3941879272461, -210.52792358398438, -229.7594757080078,
     -94.9685287475586},
    {0.0, 19.065031051635742, 2.017732620239258, -2.5664443969726562, 3.291353940963745, -2.653536796569824,
     0.8376509547233582},
};

// Stores a pair value for both orders.
void set_pair(double (&table)[5][5], int a, int b, double value) {
  table[a][b] = value;
  table[b][a] = value;
}

// The parameters of one parameterised pair; cut_outer_sq holds R2 until the
// squaring at the end of `param`.
struct PairValues {
  double b1, beta1, b2, beta2, b3, beta3, a, alpha, q, r1, r2;
};

void set_pair_values(int a, int b, const PairValues& p) {
  set_pair(bo.attr_b1, a, b, p.b1);
  set_pair(bo.attr_beta1, a, b, p.beta1);
  set_pair(bo.attr_b2, a, b, p.b2);
  set_pair(bo.attr_beta2, a, b, p.beta2);
  set_pair(bo.attr_b3, a, b, p.b3);
  set_pair(bo.attr_beta3, a, b, p.beta3);
  set_pair(bo.rep_a, a, b, p.a);
  set_pair(bo.rep_alpha, a, b, p.alpha);
  set_pair(bo.rep_q, a, b, p.q);
  set_pair(bo.cut_inner, a, b, p.r1);
  set_pair(bo.cut_outer, a, b, p.r2);
  set_pair(bo.cut_outer_sq, a, b, p.r2);
  set_pair(bo.cut_factor, a, b, sim.pi / (p.r2 - p.r1));
}

void build_power_tables() {
  int l = 0;
  for (int e1 = 0; e1 <= 3; ++e1)
    for (int e2 = 0; e2 <= 3; ++e2) {
      ++l;
      bo.bicubic_pow1[l] = e1;
      bo.bicubic_pow2[l] = e2;
    }
  l = 0;
  for (int e1 = 0; e1 <= 3; ++e1)
    for (int e2 = 0; e2 <= 3; ++e2)
      for (int e3 = 0; e3 <= 3; ++e3) {
        ++l;
        bo.tricubic_pow1[l] = e1;
        bo.tricubic_pow2[l] = e2;
        bo.tricubic_pow3[l] = e3;
      }
}

// The cells the files cannot be trusted with repeat the last reliable layer of N.
void complete_3d_tables() {
  for (int L = 1; L <= spline_grid; ++L)
    for (int M = 1; M <= spline_grid; ++M)
      for (int l = 1; l <= 64; ++l) {
        bo.corr3d_coeff[1][L][M][10][l] = bo.corr3d_coeff[1][L][M][9][l];
        bo.corr3d_coeff[2][L][M][10][l] = bo.corr3d_coeff[2][L][M][9][l];
        for (int N = 6; N <= 10; ++N) bo.corr3d_coeff[3][L][M][N][l] = bo.corr3d_coeff[3][L][M][5][l];
      }
}

void complete_tors_table() {
  for (int L = 1; L <= spline_grid; ++L)
    for (int M = 1; M <= spline_grid; ++M)
      for (int N = 4; N <= 10; ++N)
        for (int l = 1; l <= 64; ++l) bo.tors_coeff[L][M][N][l] = bo.tors_coeff[L][M][3][l];
}

void read_spline_files() {
  std::memset(bo.corr2d_coeff, 0, sizeof bo.corr2d_coeff);

  const int code_a = read_spline_2d_values(files.spline_2d);
  bo.corr2d_grid_d1[2][3][1] = (bo.corr2d_grid[2][4][1] - bo.corr2d_grid[2][2][1]) / 2.0;
  bo.corr2d_grid_d1[2][2][2] = (bo.corr2d_grid[2][3][2] - bo.corr2d_grid[2][1][2]) / 2.0;
  bo.corr2d_grid_d2[2][2][2] = (bo.corr2d_grid[2][2][3] - bo.corr2d_grid[2][2][1]) / 2.0;
  bo.corr2d_grid_d2[2][1][3] = (bo.corr2d_grid[2][1][4] - bo.corr2d_grid[2][1][2]) / 2.0;
  read_spline_2d_cells(files.spline_2d);

  build_power_tables();

  // Only the code of the last of the three files takes part in the check.
  read_spline_3d(files.spline_3d_cc, bo.corr3d_coeff[1]);
  read_spline_3d(files.spline_3d_hh, bo.corr3d_coeff[3]);
  const int code_b = read_spline_3d(files.spline_3d_ch, bo.corr3d_coeff[2]);
  complete_3d_tables();

  const int code_c = read_spline_3d(files.spline_tors, bo.tors_coeff);
  complete_tors_table();

  read_conjugation_split(files.conj_split);

  if (code_c != code_a || code_c != code_b) throw FatalError(FreeLine().text("INCOMPATABLE POTENTIAL TYPES").lines());
}

void set_carbon_hydrogen() {
  // The C-H values of B1, beta1, A, alpha and Q are single-precision numbers
  // widened exactly.
  set_pair_values(C, C, {12388.79197798375, 4.720452312717397, 17.56740646508968, 1.433213249951261,
                         30.71493208065162, 1.382691250599169, 10953.54416216992, 4.746539060659529,
                         0.3134602960832605, 1.7, 2.0});
  set_pair_values(H, H, {29.6325931, 1.715892169856421, 0.0, 1.0, 0.0, 1.0, 32.81735574722296,
                         3.536298648376465, 0.3704714870452888, 1.1, 1.7});
  set_pair_values(C, H, {32.355186462402344, 1.4344580173492432, 0.0, 1.0, 0.0, 1.0, 149.9409942626953,
                         4.102550029754639, 0.340775728225708, 1.3, 1.8});

  bo.tors_cut_factor = sim.pi / 0.3;

  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int k = 1; k <= 2; ++k) {
        bo.bond_exp_alpha[i][j][k] = 0.0;
        bo.bond_exp_factor[i][j][k] = 1.0;
      }
  bo.bond_exp_alpha[H][C][C] = 4.0;
  bo.bond_exp_alpha[H][H][C] = 4.0;
  bo.bond_exp_alpha[H][C][H] = 4.0;
  bo.bond_exp_alpha[H][H][H] = 4.0;
  bo.bond_exp_alpha[C][H][C] = 0.0;
  bo.bond_exp_alpha[C][H][H] = 0.0;
  // 1.09 and 0.7415886997 are the reference C-H and H-H bond lengths.
  bo.bond_exp_factor[H][H][C] = std::exp(bo.bond_exp_alpha[H][H][C] * (1.09 - 0.7415886997));
  bo.bond_exp_factor[H][C][H] = std::exp(bo.bond_exp_alpha[H][C][H] * (0.7415886997 - 1.09));
}

void set_silicon_germanium() {
  const PairValues si{471.18, 1.7322, 0.0, 0.0, 0.0, 0.0, 1830.8, 2.4799, 0.0, 2.7, 3.0};
  // Germanium's B1 (419.23) and h (+0.43884) are the values that place the
  // diamond-lattice minimum of germanium at a = 5.657 A, -3.8506 eV/atom.
  const PairValues ge{419.23, 1.7047, 0.0, 0.0, 0.0, 0.0, 1769.0, 2.4451, 0.0, 2.7, 3.0};
  set_pair_values(Si, Si, si);
  set_pair_values(Ge, Ge, ge);

  const double n[5] = {0.0, 0.0, 0.0, 0.78734, 0.75627};
  const double beta[5] = {0.0, 0.0, 0.0, 1.0999e-06, 9.0166e-07};
  const double c[5] = {0.0, 0.0, 0.0, 100390.0, 106430.0};
  const double d[5] = {0.0, 0.0, 0.0, 16.218, 15.652};
  const double h[5] = {0.0, 0.0, 0.0, 0.59826, 0.43884};
  for (int t = Si; t <= Ge; ++t) {
    bo.ters_n[t] = n[t];
    bo.ters_inv_2n[t] = 1.0 / (n[t] + n[t]);
    bo.ters_beta[t] = beta[t];
    bo.ters_c[t] = c[t];
    bo.ters_c_sq[t] = c[t] * c[t];
    bo.ters_d[t] = d[t];
    bo.ters_d_sq[t] = d[t] * d[t];
    bo.ters_h[t] = h[t];
  }

  const PairValues mixed{std::sqrt(si.b1 * ge.b1),
                         (si.beta1 + ge.beta1) / 2.0,
                         0.0,
                         0.0,
                         0.0,
                         0.0,
                         std::sqrt(si.a * ge.a),
                         (si.alpha + ge.alpha) / 2.0,
                         0.0,
                         std::sqrt(si.r1 * ge.r1),
                         std::sqrt(si.r2 * ge.r2)};
  set_pair_values(Si, Ge, mixed);
}

}  // namespace

void reset_params() {
  std::memset(&bo, 0, sizeof bo);
  std::memcpy(bo.gspline_c, start_gspline_c, sizeof bo.gspline_c);
  std::memcpy(bo.gspline_h, start_gspline_h, sizeof bo.gspline_h);
  for (int slot = 1; slot <= 25; ++slot) {
    bo.g_interval_c[slot] = slot <= 16 ? 4 : slot <= 18 ? 3 : slot <= 20 ? 2 : 1;
    bo.g_interval_h[slot] = slot <= 18 ? 3 : slot <= 22 ? 2 : 1;
  }
  bo.coord_switch_low = 3.2;
  bo.coord_switch_high = 3.7;
  bo.torsion_switch_low = 0.1;
  bo.torsion_switch_high = 0.1;
}

namespace {
// Runs after the zero-initialisation of `bo`, which is defined above in this file.
const bool bo_start_state_set = (reset_params(), true);
}  // namespace

void param() {
  read_spline_files();

  bo.coord_switch_factor = sim.pi / (bo.coord_switch_high - bo.coord_switch_low);

  for (int i = 1; i <= bo_types; ++i)
    for (int j = 1; j <= bo_types; ++j) {
      bo.attr_b1[i][j] = bo.attr_b2[i][j] = bo.attr_b3[i][j] = 0.0;
      bo.attr_beta1[i][j] = bo.attr_beta2[i][j] = bo.attr_beta3[i][j] = 0.0;
      bo.rep_a[i][j] = bo.rep_alpha[i][j] = bo.rep_q[i][j] = 0.0;
      bo.cut_inner[i][j] = bo.cut_outer[i][j] = bo.cut_outer_sq[i][j] = 0.0;
      bo.cut_factor[i][j] = 1.0;
      for (int k = 1; k <= bo_types; ++k) bo.bond_exp_alpha[i][j][k] = 0.0;
    }

  bo.torsion_type_sum = 2;
  set_carbon_hydrogen();
  set_silicon_germanium();

  sim.kelvin_per_ev = 11605.0;

  // cut_outer_sq still holds R2 here.
  for (int i = 1; i <= bo_types; ++i)
    for (int j = 1; j <= bo_types; ++j) {
      const double list_radius = bo.cut_outer_sq[i][j] + sim.skin;
      bo.list_radius_sq[i][j] = list_radius * list_radius;
      bo.cut_outer_sq[i][j] = bo.cut_outer_sq[i][j] * bo.cut_outer_sq[i][j];
    }
}

}  // namespace covmd
