/*
 * Assigns atom classes by height and draws random velocities that hit a requested temperature.
 * Classes have to be final before velocities are drawn, because fixed atoms are skipped there and
 * the temperature is averaged over the moving atoms alone.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "core/kinds.h"
#include "tools/build/builders.h"
#include "tools/common/elements.h"

namespace covmd::tools {
namespace {

// Energy of 1 amu A^2/fs^2 in eV and the temperature of 1 eV, as the engine uses them.
constexpr double energy_unit = 103.64344620336463;
constexpr double kelvin_per_ev = 11605.0;

// Box-Muller transform, using one normal value per pair of uniform draws. A zero u1 is drawn again
// because its logarithm is infinite.
double gaussian(std::mt19937_64& random) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double u1 = u(random);
  while (u1 <= 0.0) u1 = u(random);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u(random));
}

}  // namespace

void assign_classes(Configuration& c, double fixed, double bath, int other_class) {
  if (c.atoms.empty()) return;
  double lowest = c.atoms[0].r[2];
  for (const Atom& a : c.atoms) lowest = std::min(lowest, a.r[2]);
  for (Atom& a : c.atoms) {
    const double height = a.r[2] - lowest;
    // Both limits are exclusive: with fixed 1.0 and bath 2.0, height 0.9 is fixed, 1.0 is bath and
    // 3.0 gets other_class.
    if (height < fixed)
      a.atom_class = atom_class::fixed;
    else if (height < fixed + bath)
      a.atom_class = atom_class::bath;
    else
      a.atom_class = other_class;
  }
}

double reported_temperature(const Configuration& c) {
  double twice_kinetic = 0.0;
  int moving = 0;
  for (const Atom& a : c.atoms) {
    if (a.atom_class != atom_class::fixed) ++moving;
    for (double v : a.v) twice_kinetic += element_mass(a.z) * v * v;
  }
  if (moving == 0) return 0.0;
  return twice_kinetic * energy_unit / 3.0 * kelvin_per_ev / moving;
}

void draw_velocities(Configuration& c, double temperature, std::uint64_t seed) {
  if (temperature < 0.0) throw std::runtime_error("the temperature must not be negative");
  std::mt19937_64 random(seed);
  std::array<double, 3> momentum{};
  double moving_mass = 0.0;
  for (Atom& a : c.atoms) {
    a.v = {0.0, 0.0, 0.0};
    if (a.atom_class == atom_class::fixed) continue;
    const double m = element_mass(a.z);
    // The inverse of the formula in reported_temperature: each component contributes on average
    // temperature/3 per moving atom.
    const double spread = std::sqrt(temperature / kelvin_per_ev / energy_unit / m);
    for (int k = 0; k < 3; ++k) {
      a.v[k] = spread * gaussian(random);
      momentum[k] += m * a.v[k];
    }
    moving_mass += m;
  }
  // Without moving atoms there is no mass to divide the momentum by.
  if (moving_mass == 0.0) return;
  for (Atom& a : c.atoms)
    if (a.atom_class != atom_class::fixed)
      for (int k = 0; k < 3; ++k) a.v[k] -= momentum[k] / moving_mass;
  // Measured after the drift is removed, since that changes the kinetic energy; the common scale
  // factor then keeps the total momentum at zero.
  const double now = reported_temperature(c);
  if (now > 0.0) {
    const double scale = std::sqrt(temperature / now);
    for (Atom& a : c.atoms)
      for (double& v : a.v) v *= scale;
  }
}

}  // namespace covmd::tools
