// Exact bits of the bond-order energy and forces of one fixed system.
//
// The many-body sums follow the neighbour-list order, and floating-point
// addition is not associative: any change to that order, to the list build
// or to the arithmetic of pibond, sili_germ or caguts shows up here as a
// changed last bit, even where the physics tests (which compare within a
// tolerance) still pass. The expected values were computed once, before the
// cell search and the profiling edits, and are kept as hex-float literals. A
// deliberate change of the model's arithmetic must replace them and say why.
//
// The systems: 200 carbon, hydrogen, silicon and germanium atoms placed at
// random (a fixed seed) at hydrocarbon-liquid density in a periodic box, with
// some atoms left outside the box and a few on its faces, and correction
// splines that switch on the conjugation, radical and dihedral terms; and a
// silicon-germanium crystal with every atom displaced at random, where every
// atom has several Si/Ge neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bondorder/neighbor_list.h"
#include "bondorder/tests/pibond_support.h"
#include "core/common_n.h"

namespace covmd::testing {
namespace {

// splitmix64: a generator whose stream does not depend on the library.
class Stream {
 public:
  explicit Stream(std::uint64_t seed) : state_(seed) {}
  double uniform() {  // [0, 1)
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

constexpr double box_side = 11.5;

std::vector<Atom> fixed_system() {
  Stream random(20240611);
  std::vector<Atom> atoms;
  const double half = box_side / 2.0;
  while (atoms.size() < 200) {
    const double u = random.uniform();
    const int type = u < 0.45 ? 1 : u < 0.75 ? 2 : u < 0.92 ? 3 : 4;
    Atom a{type, (random.uniform() - 0.5) * box_side, (random.uniform() - 0.5) * box_side,
           (random.uniform() - 0.5) * box_side};
    bool clear = true;
    for (const Atom& b : atoms) {
      double r_sq = 0.0;
      const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
      for (double c : d) {
        const double m = c - box_side * std::nearbyint(c / box_side);
        r_sq += m * m;
      }
      if (r_sq < 1.05 * 1.05) clear = false;
    }
    if (clear) atoms.push_back(a);
  }
  // Images outside the box (as an unfolded fixed atom has them) and atoms on
  // its faces.
  atoms[3].x -= box_side;
  atoms[17].y += box_side;
  atoms[40].z -= 2.0 * box_side;
  atoms[60].x = -half;
  atoms[61].y = half;
  return atoms;
}

std::string bits(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

TEST(ReproducibleBits, BondOrderEnergyAndForcesOfAFixedMixture) {
  set_up_model(0.3, SyntheticData().texts());
  place_atoms(fixed_system(), {box_side, box_side, box_side});
  const double energy = caguts_energy();
  EXPECT_EQ(bl.kend, 788);

  int kinds[3] = {0, 0, 0};
  for (int k = 1; k <= bl.kend; ++k) ++kinds[bl.pair_kind[k]];
  // Both many-body terms take part.
  EXPECT_GT(kinds[1], 100);
  EXPECT_GT(kinds[2], 20);

  EXPECT_EQ(bits(energy), bits(-0x1.0d5f67def5d8ep+3));
  struct Pinned {
    int atom;
    double f[3];
  };
  const Pinned pinned[] = {
      {1, {-0x1.f79c235a7699dp+0, -0x1.de84b4667c99dp+4, -0x1.53b362fa1341bp+2}},
      {3, {-0x1.a95e9b48c6b25p+6, -0x1.4eadb6ad7b6dap+5, 0x1.c353615ea7a7fp+5}},
      {8, {-0x1.f84bb2f212eddp+6, -0x1.1606d4f8aad6bp+6, 0x1.50ba1eb638911p+5}},
      {18, {0x1.16667870351bbp+1, 0x1.8e277c079eb79p+1, -0x1.4ce76c92b6db8p+2}},
      {41, {0x1.59e63f4d12956p+1, 0x1.3a566c4df1a26p+1, 0x1.e19c7485993f6p+2}},
      {61, {0x1.8c66d59f7d056p+0, -0x1.e74766dd3dd78p-1, 0x1.bbd11abf02da4p-3}},
      {199, {0x1.750b99f230d08p+2, -0x1.0f5badb4d1a79p+6, -0x1.da7a8145b9f24p+5}},
  };
  for (const Pinned& p : pinned)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(bits(sim.atom_force[c][p.atom]), bits(p.f[c])) << "atom " << p.atom << " component " << c;
}

// 2 x 2 x 2 cells of diamond-lattice silicon, every third atom germanium,
// each atom displaced by up to 0.15 A per axis.
std::vector<Atom> jittered_silicon_germanium() {
  Stream random(77);
  const double a = 5.431;
  std::vector<Atom> atoms = diamond(2, a);
  for (std::size_t n = 0; n < atoms.size(); ++n) {
    Atom& atom = atoms[n];
    atom.type = n % 3 == 2 ? 4 : 3;
    atom.x += 0.3 * (random.uniform() - 0.5);
    atom.y += 0.3 * (random.uniform() - 0.5);
    atom.z += 0.3 * (random.uniform() - 0.5);
  }
  return atoms;
}

TEST(ReproducibleBits, SiliconGermaniumEnergyAndForcesOfAJitteredCrystal) {
  set_up_model(0.3, SplineTexts{});
  place_atoms(jittered_silicon_germanium(), {2 * 5.431, 2 * 5.431, 2 * 5.431});
  const double energy = caguts_energy();
  EXPECT_EQ(bl.kend, 256);
  EXPECT_EQ(bits(energy), bits(-0x1.0b1bcc1596831p+8));
  struct Pinned {
    int atom;
    double f[3];
  };
  const Pinned pinned[] = {
      {1, {0x1.51932ee787adap-3, 0x1.18209ce07255cp+0, 0x1.4ac8ae2fdaf0ep+0}},
      {23, {0x1.e45b316dd2dffp-1, -0x1.9cae973b2a378p-2, 0x1.5ff85daa196b8p+0}},
      {42, {-0x1.9839eeff3028fp-1, 0x1.12ab7dea53d1ap-1, -0x1.27c6de1b5fd12p+0}},
      {64, {-0x1.4370d2bf023bcp+0, -0x1.726068a24a97ap-1, 0x1.8507b9611ebd4p+0}},
  };
  for (const Pinned& p : pinned)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(bits(sim.atom_force[c][p.atom]), bits(p.f[c])) << "atom " << p.atom << " component " << c;
}

}  // namespace
}  // namespace covmd::testing
