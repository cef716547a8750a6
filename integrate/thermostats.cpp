// Thermostats of the run modes. Velocities are the scaled d1 = dt v, forces are
// in eV/A and masses in amu, so m d1^2 is dt^2 times twice a kinetic energy in
// amu A^2/fs^2 and friction_factor m d1 is a force in eV/A. The heat bath is
// the list bath_atoms; hoov and zero act on every atom 1..np. Sums run over the
// component outside and the atoms inside.
#include "integrate/thermostats.h"

#include <cmath>
#include <string>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/kinds.h"
#include "integrate/random.h"
#include "parallel/checked_sum.h"

namespace covmd {

void setgle() {
  sim.bath_frequency = sim.pi * 0.09293079;
  sim.bath_kT = sim.target_temperature / sim.kelvin_per_ev / sim.energy_unit;
  sim.friction_factor = sim.bath_frequency * sim.pi * sim.energy_unit / 6.0 / sim.time_step;
  sim.langevin_sigma = std::sqrt(2.0 * sim.bath_kT * sim.energy_unit * sim.friction_factor);
  sim.two_pi = 2.0 * sim.pi;
  sim.bath_dof_dt2 = sim.time_step * 3.0 * sim.time_step * sim.bath_count;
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

// Draws the Gaussian components by Box-Muller into random_forces[1..3 bath_count]
// and adds friction and random force to the bath atoms. A pair whose first
// uniform number is below 1e-6 is not drawn: its slots keep last step's values.
void gleq() {
  const int n = sim.bath_count;
  const int components = 3 * n;
  const int h = components / 2;
  sim.gauss_half_count = h;
  double* slot = sim.random_forces;
  for (int k = 1; k <= h; ++k) {
    const double u1 = rannum();
    if (u1 < 1.0e-6) continue;
    const double rho = std::sqrt(-2.0 * std::log(u1));
    const double u2 = rannum();
    slot[k] = std::cos(sim.two_pi * u2) * rho * sim.langevin_sigma;
    const double u3 = rannum();
    slot[k + h] = std::sin(sim.two_pi * u3) * rho * sim.langevin_sigma;
  }
  if (2 * h != components) {
    const double u1 = rannum();
    if (u1 >= 1.0e-6) {
      const double rho = std::sqrt(-2.0 * std::log(u1));
      const double u2 = rannum();
      slot[components] = std::cos(sim.two_pi * u2) * rho * sim.langevin_sigma;
    }
  }
  for (int b = 1; b <= n; ++b) {
    const int i = sim.bath_atoms[b];
    const double m = sim.type_mass[sim.atom_type[i]];
    const double sqrt_m = std::sqrt(m);
    for (int c = 0; c < 3; ++c) {
      sim.atom_force[c][i] = sim.atom_force[c][i] - sim.friction_factor * m * sim.deriv1[c][i] -
                             sqrt_m * slot[c * n + b];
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
  const double s_sum = twice_kinetic.total();
  if (s_sum <= 0.0) {
    std::string line(FreeLine().text("T=0, Reset Thermostat to other than 1").view());
    line.pop_back();  // the error carries lines without their newline
    throw FatalError(line);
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
    const double scale = std::sqrt(6.0 * sim.bath_kT * sim.half_dt_squared * sim.bath_count / s_sum);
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
  for (int c = 0; c < 3; ++c) {
    for (int i = 1; i <= sim.np; ++i) {
      const double d1 = sim.deriv1[c][i];
      power.add(sim.atom_force[c][i] * d1);
      twice_kinetic.add(sim.type_mass[sim.atom_type[i]] * (d1 * d1));
    }
  }
  const double a_sum = power.total();
  const double b_sum = twice_kinetic.total();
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
