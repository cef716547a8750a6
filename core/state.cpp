/*
 * Defines the one global simulation state and fills its constant tables: type masses, the maps
 * between atom types and atomic numbers, and unit factors. clear_state() wipes these too, so
 * setin() has to run after it, not before.
 */
#include <cmath>
#include <cstring>

#include "core/common_n.h"
#include "core/kinds.h"

namespace covmd {

SimulationState sim;

void clear_state() { std::memset(&sim, 0, sizeof sim); }

void setin() {
  sim.type_mass[atom_type::carbon] = 12.0;
  sim.type_mass[atom_type::hydrogen] = 1.0;
  sim.type_mass[atom_type::silicon] = 28.0;
  sim.type_mass[atom_type::germanium] = 72.0;
  for (int t = atom_type::germanium + 1; t <= NTYPES; ++t) sim.type_mass[t] = 0.0;
  for (int t = 0; t <= NTYPES; ++t) sim.type_population[t] = 0;
  for (auto& row : sim.lj_epsilon)
    for (double& v : row) v = 0.0;
  for (auto& row : sim.lj_sigma)
    for (double& v : row) v = 0.0;

  // The four fixed types: carbon, hydrogen, silicon, germanium.
  for (int z = 0; z <= max_atomic_number; ++z) {
    // 0 marks an atomic number without a type. The loop clears both maps before the four types are
    // entered.
    sim.type_slot[z] = 0;
    sim.type_number[z] = 0;
  }
  int fixed_numbers[atom_type::germanium + 1] = {};
  fixed_numbers[atom_type::carbon] = 6;
  fixed_numbers[atom_type::hydrogen] = 1;
  fixed_numbers[atom_type::silicon] = 14;
  fixed_numbers[atom_type::germanium] = 32;
  for (int t = atom_type::carbon; t <= atom_type::germanium; ++t) {
    // The two maps are inverses for the fixed types: slot 6 holds carbon's type, whose number is
    // 6.
    sim.type_slot[fixed_numbers[t]] = t;
    sim.type_number[t] = fixed_numbers[t];
  }

  sim.pi = std::acos(-1.0);
  sim.kelvin_per_ev = 11604.5;
  // 6.022049903869629 is Avogadro's number / 1e23 as a widened single-precision
  // value; 1.380662 is Boltzmann's constant / 1e-23 J/K.
  const double avogadro = 6.022049903869629;
  const double boltzmann = 1.380662;
  // Comes to about 103.64.
  sim.energy_unit = 1.0 / (avogadro * boltzmann * 11604.5) * 1.0e7;
}

}  // namespace covmd
