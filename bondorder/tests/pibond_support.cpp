#include "bondorder/tests/pibond_support.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "bondorder/bondorder.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/params.h"
#include "core/common_n.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/gear.h"

namespace covmd::testing {
namespace {

using Cubic = std::array<double, 4>;  // coefficients of x^0 .. x^3

constexpr Cubic one = {1, 0, 0, 0};
Cubic shifted(double s) { return {-s, 1, 0, 0}; }                 // x - s
Cubic shifted_square(double s) { return {s * s, -2 * s, 1, 0}; }  // (x - s)^2

void add(Poly2& p, double scale, const Cubic& u1, const Cubic& u2) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) p.c[a][b] += scale * u1[a] * u2[b];
}

void add(Poly3& p, double scale, const Cubic& u1, const Cubic& u2, const Cubic& u3) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c) p.c[a][b][c] += scale * u1[a] * u2[b] * u3[c];
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Coefficient l = 1 + 4 e1 + e2 multiplies x1^e1 x2^e2.
std::string cell(const std::string& header, const Poly2& p) {
  std::string text = header + "\n";
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) text += number(p.c[a][b]) + (b == 3 ? "\n" : " ");
  return text;
}

// Coefficient l = 1 + 16 e1 + 4 e2 + e3 multiplies x1^e1 x2^e2 x3^e3.
std::string cell(const std::string& header, const Poly3& p) {
  std::string text = header + "\n";
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c) text += number(p.c[a][b][c]) + (c == 3 ? "\n" : " ");
  return text;
}

std::string header(int a, int b, int c) {
  return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
}

// Every cell a bond of the test systems can reach: radic clamps the first two
// arguments to 4 and the third to 9; tor sees first and second below 4 and
// copies its cells N >= 4 from N = 3.
std::string tricubic_file(const Poly3& p, int cells_12, int cells_3) {
  std::string text = "7\n";
  for (int l = 1; l <= cells_12; ++l)
    for (int m = 1; m <= cells_12; ++m)
      for (int n = 1; n <= cells_3; ++n) text += cell(header(l, m, n), p);
  return text;
}

double exact_fc(int ti, int tj, double r, double& dfc) {
  const double r1 = bo.cut_inner[ti][tj];
  const double r2 = bo.cut_outer[ti][tj];
  const double f = bo.cut_factor[ti][tj];
  dfc = 0.0;
  if (r <= r1) return 1.0;
  if (r >= r2) return 0.0;
  dfc = -(f / 2.0) * std::sin(f * (r - r1));
  return (1.0 + std::cos(f * (r - r1))) / 2.0;
}

// Small deterministic jitter, the same on every platform.
struct Jitter {
  unsigned long long state = 12345;
  double next(double amplitude) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    return amplitude * (2.0 * u - 1.0);
  }
};

std::vector<Atom> jittered(std::vector<Atom> atoms, unsigned long long seed) {
  Jitter jitter{seed};
  for (Atom& a : atoms) {
    a.x += jitter.next(0.02);
    a.y += jitter.next(0.02);
    a.z += jitter.next(0.02);
  }
  return atoms;
}

}  // namespace

double Poly2::operator()(double x1, double x2) const {
  double v = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) v += c[a][b] * std::pow(x1, a) * std::pow(x2, b);
  return v;
}

double Poly3::operator()(double x1, double x2, double x3) const {
  double v = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int d = 0; d < 4; ++d) v += c[a][b][d] * std::pow(x1, a) * std::pow(x2, b) * std::pow(x3, d);
  return v;
}

SyntheticData::SyntheticData() {
  // P(H, C): small, with cross and curved terms, different per partner type.
  for (int t = 1; t <= 2; ++t) {
    const double s = t == 1 ? 1.0 : -0.7;
    add(p[t], -0.02 * s, one, one);
    add(p[t], 0.01 * s, shifted(1), one);
    add(p[t], -0.02, one, shifted(1));
    add(p[t], 0.005 * s, shifted(1), shifted(1));
    add(p[t], 0.003, one, shifted_square(1));
    add(p[t], -0.001 * s, shifted_square(1), shifted(1));
  }
  // Pi: flat where radic clamps, curved inside.
  for (int kind = 1; kind <= 3; ++kind) {
    const double s = 1.0 + 0.3 * kind;
    add(pi[kind], 0.02 * s, one, one, one);
    add(pi[kind], 0.01 * s, shifted_square(4), one, one);
    add(pi[kind], -0.008, one, shifted_square(4), one);
    add(pi[kind], 0.002 * s, one, one, shifted_square(9));
    add(pi[kind], 0.001, shifted_square(4), shifted_square(4), one);
    add(pi[kind], -0.0005 * s, shifted_square(4), one, shifted_square(9));
  }
  // T: zero at N + 1 = 4 on either side, flat in N_conj at the clamp 9.
  add(tors, -0.015, shifted(4), shifted(4), one);
  add(tors, -0.0003, shifted(4), shifted(4), shifted_square(9));
}

SplineTexts SyntheticData::texts(bool with_p, bool with_pi, bool with_tors) const {
  SplineTexts texts;
  if (with_p) {
    std::string text = "7\n";
    for (int t = 1; t <= 2; ++t)
      for (int i = 1; i <= spline_grid; ++i)
        for (int j = 1; j <= spline_grid; ++j) text += header(t, i, j) + " " + number(p[t](i, j)) + "\n";
    text += "0 0 0 0\n";
    for (int t = 1; t <= 2; ++t)
      for (int i = 1; i <= spline_grid; ++i)
        for (int j = 1; j <= spline_grid; ++j) text += cell(header(t, i, j), p[t]);
    texts.spline_2d = text;
  }
  if (with_pi) {
    texts.spline_3d_cc = tricubic_file(pi[1], 4, 9);
    texts.spline_3d_ch = tricubic_file(pi[2], 4, 9);
    texts.spline_3d_hh = tricubic_file(pi[3], 4, 5);
  }
  if (with_tors) texts.spline_tors = tricubic_file(tors, 3, 3);
  return texts;
}

void set_up_model(double skin, const SplineTexts& texts) {
  set_up_bond_order(skin, texts);
  par_mod();
}

void place_atoms(const std::vector<Atom>& atoms, const std::array<double, 3>& box) {
  sim.np = static_cast<int>(atoms.size());
  for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = 0;
  for (int i = 1; i <= sim.np; ++i) {
    const Atom& a = atoms[i - 1];
    sim.atom_type[i] = a.type;
    sim.position[0][i] = a.x;
    sim.position[1][i] = a.y;
    sim.position[2][i] = a.z;
    ++sim.type_population[a.type];
  }
  for (int c = 0; c < 3; ++c) sim.box[c] = box[c] > 0 ? box[c] : 1000.0;
}

void fill_exact_list(const std::vector<Atom>& atoms, bool star_only) {
  place_atoms(atoms);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int k = 0;
  for (int i = 1; i <= sim.np; ++i) {
    bl.nlist_start[i] = k + 1;
    for (int j = 1; j <= sim.np; ++j) {
      if (j == i || (star_only && i != 1 && j != 1)) continue;
      double d[3];
      double r_sq = 0.0;
      for (int c = 0; c < 3; ++c) {
        d[c] = sim.position[c][i] - sim.position[c][j];
        r_sq += d[c] * d[c];
      }
      const int ti = sim.atom_type[i];
      const int tj = sim.atom_type[j];
      const bool c_or_h = ti <= 2 && tj <= 2;
      const double r2 = c_or_h ? bo.cut_outer[ti][tj] : 2.0;
      if (r_sq > (r2 + 0.3) * (r2 + 0.3)) continue;
      if (++k > nlmax) throw std::runtime_error("test list exceeds nlmax");
      bl.nlist_j[k] = j;
      bl.pair_i[k] = i;
      bl.pair_j[k] = j;
      for (int c = 0; c < 3; ++c) bl.pair_vec[c][k] = d[c];
      const double r = std::sqrt(r_sq);
      bl.pair_kind[k] = c_or_h && r < r2 ? 1 : 0;
      if (bl.pair_kind[k] == 0) {
        bl.pair_dist[k] = bl.pair_fc[k] = bl.pair_dfc[k] = bl.pair_attr[k] = bl.pair_dattr[k] = nan;
        continue;
      }
      double dfc;
      const double fc = exact_fc(ti, tj, r, dfc);
      const double e1 = bo.attr_b1[ti][tj] * std::exp(-bo.attr_beta1[ti][tj] * r);
      const double e2 = bo.attr_b2[ti][tj] * std::exp(-bo.attr_beta2[ti][tj] * r);
      const double e3 = bo.attr_b3[ti][tj] * std::exp(-bo.attr_beta3[ti][tj] * r);
      const double va = (e1 + e2 + e3) / 2.0;
      const double dva = -(bo.attr_beta1[ti][tj] * e1 + bo.attr_beta2[ti][tj] * e2 + bo.attr_beta3[ti][tj] * e3) / 2.0;
      bl.pair_dist[k] = r;
      bl.pair_fc[k] = fc;
      bl.pair_dfc[k] = dfc;
      bl.pair_attr[k] = fc * va;
      bl.pair_dattr[k] = (fc * dva + dfc * va) / r;
    }
  }
  bl.nlist_start[sim.np + 1] = k + 1;
  bl.kend = k;
}

namespace {

void clear_forces() {
  sim.potential_energy = 0.0;
  for (int i = 1; i <= sim.np; ++i) {
    sim.atom_energy[i] = 0.0;
    for (int c = 0; c < 3; ++c) sim.atom_force[c][i] = 0.0;
  }
}

std::vector<Atom> current_atoms() {
  std::vector<Atom> atoms;
  for (int i = 1; i <= sim.np; ++i)
    atoms.push_back({sim.atom_type[i], sim.position[0][i], sim.position[1][i], sim.position[2][i]});
  return atoms;
}

}  // namespace

std::vector<Atom> without_foreign(std::vector<Atom> atoms) {
  std::erase_if(atoms, [](const Atom& a) { return a.type > 2; });
  return atoms;
}

double pibond_energy() {
  fill_exact_list(current_atoms());
  clear_forces();
  pibond();
  return sim.potential_energy;
}

double caguts_energy(bool rebuild) {
  sim.list_rebuild_flag = rebuild ? 1 : 2;
  clear_forces();
  caguts();
  return sim.potential_energy;
}

// A carbon-carbon bond 1-2 whose ends have two neighbours each, so the
// dihedral term is on: hydrogen 3 lies inside the dihedral cut-off of
// hydrogen (1.3 .. 1.6 A) and in the C-H cut-off switch; carbon 4 has, besides
// 1, two hydrogens and carbon 9 at 1.87 A, so its conjugation weight is in the
// switch (coordination without 1 near 2.45). Hydrogen 6 is a hydrogen centre
// with neighbours 2 and 11 (exponential factor on), and silicon 12 sits among
// them as a neighbour the carbon/hydrogen term must ignore.
std::vector<Atom> conjugated_cluster() {
  return jittered(
      {
          {1, 0.0, 0.0, 0.0},       {1, 1.40, 0.05, 0.0},    {2, -0.70, 1.22, 0.15},
          {1, -0.72, -1.25, 0.30},  {1, 2.05, 1.25, 0.40},   {2, 2.12, -0.95, -0.25},
          {2, -1.07, -1.50, 1.30},  {2, -1.32, -1.45, -0.55}, {1, -0.22, -2.95, -0.30},
          {2, 2.55, 2.05, 0.95},    {2, 2.42, -1.75, -0.05}, {3, -0.22, -2.95, 1.60},
      },
      7);
}

// A carbon 1 with five neighbours, carbon 6 at 1.87 A inside its cut-off
// switch: bonds of 1 see a coordination near 3.45, inside the carbon blend,
// and radic clamps their first argument. The angles at the carbons and
// hydrogens fall in every polynomial row of both centre types (hydrogen 8
// bridges 2 and 9 almost in line).
std::vector<Atom> crowded_cluster() {
  return jittered(
      {
          {1, 0.0, 0.0, 0.0},     {1, 1.45, 0.0, 0.0},     {1, 0.10, 1.48, 0.10},
          {2, -0.30, -0.35, 1.02}, {1, -1.00, -0.60, -0.90}, {1, -0.374, 1.403, -1.178},
          {2, 0.144, -0.513, 1.666}, {2, 1.80, -1.05, -0.20}, {1, 2.10, -2.25, -0.30},
      },
      11);
}

// A carbon-carbon bond 1-2 whose dihedrals sit inside the angular switch: the
// carbon 3 at atom 1 is almost in line with the bond (sin theta about 0.1) and
// the hydrogen 4 at atom 2 too (sin theta about 0.15), 1.45 A away, inside its
// own dihedral cut-off; carbon 5 gives atom 2 a second, ordinary neighbour.
std::vector<Atom> bent_bond_cluster() {
  return jittered(
      {
          {1, 0.0, 0.0, 0.0},
          {1, 1.40, 0.0, 0.0},
          {1, -1.4129, 0.1420, 0.0},
          {2, 2.8336, 0.10875, 0.18835},
          {1, 2.125, -0.725, -1.0253},
      },
      13);
}

namespace {

// Total energy as the step report gives it: kinetic energy from the
// corrected velocities plus the potential energy of the last evaluation.
double total_energy() {
  double s = 0.0;
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) s += sim.type_mass[sim.atom_type[i]] * sim.deriv1[c][i] * sim.deriv1[c][i];
  return s / (4.0 * sim.half_dt_squared) * sim.energy_unit + sim.potential_energy;
}

}  // namespace

EnergyRun constant_energy_run(const std::vector<Atom>& atoms, const std::array<double, 3>& box, double temperature,
                              double time_step, int steps) {
  place_atoms(atoms, box);
  const int np = sim.np;
  sim.run_mode = 0;
  sim.time_step = time_step;
  sim.half_dt_squared = sim.time_step * sim.time_step / 2.0;
  sim.moving_count = np;
  // Maxwell velocities (Box-Muller on a fixed sequence), no net momentum.
  unsigned long long state = 2024;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  for (int c = 0; c < 3; ++c) {
    double mean = 0.0;
    for (int i = 1; i <= np; ++i) {
      const double sigma = std::sqrt(temperature / sim.kelvin_per_ev / (sim.type_mass[sim.atom_type[i]] * sim.energy_unit));
      const double v = sigma * std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * sim.pi * uniform());
      sim.deriv1[c][i] = sim.time_step * v;
      mean += sim.deriv1[c][i] / np;
    }
    for (int i = 1; i <= np; ++i) {
      sim.deriv1[c][i] -= mean;
      sim.deriv2[c][i] = sim.deriv3[c][i] = 0.0;
      sim.reference_position[c][i] = sim.position[c][i];
    }
  }
  for (int i = 1; i <= np; ++i) sim.moving_atoms[i] = i;
  setpc();
  sim.list_rebuild_flag = 1;
  model();
  setr2();
  const double start = total_energy();
  EnergyRun run{0.0, 0.0, 0.0};
  double first = 0.0;
  for (int step = 1; step <= steps; ++step) {
    cpred();
    model();
    ccorr();
    const double e = total_energy();
    if (step == 1) first = e;
    run.worst = std::fmax(run.worst, std::fabs(e - start) / np);
    run.worst_after_first = std::fmax(run.worst_after_first, std::fabs(e - first) / np);
  }
  const double kinetic = total_energy() - sim.potential_energy;
  run.final_temperature = kinetic / np * 2.0 / 3.0 * sim.kelvin_per_ev;
  return run;
}

std::vector<Atom> diamond(int n, double a) {
  static const double basis[8][3] = {{0, 0, 0},          {0, 0.5, 0.5},      {0.5, 0, 0.5},
                                     {0.5, 0.5, 0},      {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75},
                                     {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  std::vector<Atom> atoms;
  const double half = n * a / 2.0;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z)
        for (const auto& b : basis)
          atoms.push_back({1, (x + b[0]) * a - half, (y + b[1]) * a - half, (z + b[2]) * a - half});
  return atoms;
}

}  // namespace covmd::testing
