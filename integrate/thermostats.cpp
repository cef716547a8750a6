// Thermostats of the run modes. Velocities are the scaled d1 = dt v, forces are
// in eV/A and masses in amu, so m d1^2 is dt^2 times twice a kinetic energy in
// amu A^2/fs^2 and friction_factor m d1 is a force in eV/A. The heat bath is
// the list bath_atoms; hoov and zero act on every atom 1..np. Sums run over the
// component outside and the atoms inside.
#include "integrate/thermostats.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "integrate/random.h"
#include "parallel/checked_sum.h"
#include "parallel/rank_sum.h"

namespace covmd {

void setgle() {
  sim.bath_frequency = sim.pi * 0.09293079;
  sim.bath_kT = sim.target_temperature / sim.kelvin_per_ev / sim.energy_unit;
  sim.friction_factor = sim.bath_frequency * sim.pi * sim.energy_unit / 6.0 / sim.time_step;
  sim.langevin_sigma = std::sqrt(2.0 * sim.bath_kT * sim.energy_unit * sim.friction_factor);
  sim.two_pi = 2.0 * sim.pi;
  sim.bath_dof_dt2 = sim.time_step * 3.0 * sim.time_step * system_bath_count();
}

void thermos() {
  switch (sim.run_mode) {
    case run_mode::langevin: gleq(); break;
    case run_mode::weak_coupling: bere(); break;
    case run_mode::zero_velocities: zero(); break;
    case run_mode::isokinetic: hoov(); break;
    default: break;
  }
}

namespace {

// The random-force slots of this rank's bath atoms, s = c n + b for component
// c of the atom in place b of the system's bath list (n bath atoms in all),
// in increasing s: slot_number[0 .. slot_count - 1], and the component and
// local atom that hold each.
int slot_count;
int slot_number[3 * npmax];
int slot_place[3 * npmax];  // c * (npmax + 1) + i
int slot_order[3 * npmax];

void list_slots(int n) {
  slot_count = 0;
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= sim.bath_count; ++k) {
      slot_number[slot_count] = c * n + bath_place(k);
      slot_place[slot_count] = c * (npmax + 1) + sim.bath_atoms[k];
      ++slot_count;
    }
  if (std::is_sorted(slot_number, slot_number + slot_count)) return;
  for (int q = 0; q < slot_count; ++q) slot_order[q] = q;
  std::sort(slot_order, slot_order + slot_count, [](int p, int q) { return slot_number[p] < slot_number[q]; });
  for (int q = 0; q < slot_count; ++q) slot_order[q] = slot_place[slot_order[q]];
  std::copy(slot_order, slot_order + slot_count, slot_place);
  std::sort(slot_number, slot_number + slot_count);
}

double& slot_value(int q) { return sim.random_force[slot_place[q] / (npmax + 1)][slot_place[q] % (npmax + 1)]; }

// The slots of this rank from slot `from` on, in increasing order, as a cursor.
struct SlotCursor {
  int q;
  bool at(int s) const { return q < slot_count && slot_number[q] == s; }
};

}  // namespace

// Draws the Gaussian components by Box-Muller into the slots 1..3 n, n the
// bath atoms of the system, and adds friction and random force to the bath
// atoms. Slot s = c n + b belongs to component c of the bath atom in place b
// (random_force); pair k of the draw fills slots k and k + h, h = 3 n / 2,
// and an odd count takes one more number for its last slot. A pair whose
// first uniform number is below 1e-6 is not drawn: its slots keep last
// step's values. Every rank runs through the whole sequence (the numbers a
// pair takes depend on its first one) and forms only the pairs of its own
// slots, so each atom gets the numbers of the one-rank run.
void gleq() {
  const int n = system_bath_count();
  const int components = 3 * n;
  const int h = components / 2;
  sim.gauss_half_count = h;
  list_slots(n);
  SlotCursor first{0};
  while (first.q < slot_count && slot_number[first.q] <= 0) ++first.q;
  SlotCursor second{first.q};
  while (second.q < slot_count && slot_number[second.q] <= h) ++second.q;
  RandomSequence random;
  for (int k = 1; k <= h; ++k) {
    const double u1 = random.next();
    if (u1 < 1.0e-6) {
      first.q += first.at(k);
      second.q += second.at(k + h);
      continue;
    }
    if (!first.at(k) && !second.at(k + h)) {
      random.skip(2);
      continue;
    }
    const double rho = std::sqrt(-2.0 * std::log(u1));
    const double u2 = random.next();
    const double u3 = random.next();
    if (first.at(k)) slot_value(first.q++) = std::cos(sim.two_pi * u2) * rho * sim.langevin_sigma;
    if (second.at(k + h)) slot_value(second.q++) = std::sin(sim.two_pi * u3) * rho * sim.langevin_sigma;
  }
  if (2 * h != components) {
    const double u1 = random.next();
    if (u1 >= 1.0e-6) {
      if (second.at(components)) {
        const double rho = std::sqrt(-2.0 * std::log(u1));
        const double u2 = random.next();
        slot_value(second.q) = std::cos(sim.two_pi * u2) * rho * sim.langevin_sigma;
      } else {
        random.skip(1);
      }
    }
  }
  random.save();
  for (int k = 1; k <= sim.bath_count; ++k) {
    const int i = sim.bath_atoms[k];
    const double m = sim.type_mass[sim.atom_type[i]];
    const double sqrt_m = std::sqrt(m);
    for (int c = 0; c < 3; ++c) {
      sim.atom_force[c][i] =
          sim.atom_force[c][i] - sim.friction_factor * m * sim.deriv1[c][i] - sqrt_m * sim.random_force[c][i];
    }
  }
}

void bere() {
  MotionSum twice_kinetic;
  for (int c = 0; c < 3; ++c) {
    for (int b = 1; b <= sim.bath_count; ++b) {
      const int i = sim.bath_atoms[b];
      const double d1 = sim.deriv1[c][i];
      twice_kinetic.add(sim.type_mass[sim.atom_type[i]] * (d1 * d1));
    }
  }
  sum_over_ranks(twice_kinetic);
  const double s_sum = twice_kinetic.value();
  if (s_sum <= 0.0) {
    std::string line(FreeLine().text("T=0, Reset Thermostat to other than 1").view());
    line.pop_back();  // the error carries lines without their newline
    throw FatalError(std::vector<std::string>{line}, true);  // every rank has the same sum
  }
  if (sim.run_mode == run_mode::weak_coupling) {
    // bath_kT bath_dof_dt2 / S is the target over the bath's kinetic temperature
    const double f = (sim.bath_kT * sim.bath_dof_dt2 / s_sum - 1.0) * sim.friction_factor;
    for (int c = 0; c < 3; ++c) {
      for (int b = 1; b <= sim.bath_count; ++b) {
        const int i = sim.bath_atoms[b];
        const double m = sim.type_mass[sim.atom_type[i]];
        sim.atom_force[c][i] = sim.atom_force[c][i] + m * f * sim.deriv1[c][i];
      }
    }
  } else {
    const double scale = std::sqrt(6.0 * sim.bath_kT * sim.half_dt_squared * system_bath_count() / s_sum);
    for (int c = 0; c < 3; ++c)
      for (int b = 1; b <= sim.bath_count; ++b) sim.deriv1[c][sim.bath_atoms[b]] *= scale;
  }
}

void zero() {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.deriv1[c][i] = 0.0;
}

// Removes from the forces their component along m d1, so that sum F.d1 = 0.
// With all velocities zero (B = 0) there is no such component and the forces
// stay as they are.
void hoov() {
  MotionSum power;
  MotionSum twice_kinetic;
  const bool all_owned = !several_ranks();
  for (int c = 0; c < 3; ++c) {
    for (int i = 1; i <= sim.np; ++i) {
      if (!all_owned && !sim.atom_owned[i]) continue;
      const double d1 = sim.deriv1[c][i];
      power.add(sim.atom_force[c][i] * d1);
      twice_kinetic.add(sim.type_mass[sim.atom_type[i]] * (d1 * d1));
    }
  }
  sum_over_ranks(power);
  sum_over_ranks(twice_kinetic);
  const double a_sum = power.value();
  const double b_sum = twice_kinetic.value();
  if (b_sum == 0.0) return;
  const double xi = a_sum / b_sum;
  for (int c = 0; c < 3; ++c) {
    for (int i = 1; i <= sim.np; ++i) {
      const double m = sim.type_mass[sim.atom_type[i]];
      sim.atom_force[c][i] = sim.atom_force[c][i] - m * sim.deriv1[c][i] * xi;
    }
  }
}

}  // namespace covmd
