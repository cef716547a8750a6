// The split conjugation correction: its reader, the knots each bond reads at
// integral counts (the allyl and butadiene bonds that share every other
// knot), forces against the energy where counts are fractional, and no
// change at all from a table of zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bondorder/conjugation_split.h"
#include "bondorder/neighbor_list.h"
#include "bondorder/tests/pibond_support.h"
#include "core/common_n.h"
#include "core/fatal.h"

namespace covmd::testing {
namespace {

// Planar allyl: 1-2-3 carbons, 4 on the middle carbon, 5, 6 on 1 and 7, 8 on 3.
std::vector<Atom> allyl() {
  return {{1, -1.22, -0.25, 0.0}, {1, 0.0, 0.45, 0.0},   {1, 1.22, -0.25, 0.0},  {2, 0.0, 1.53, 0.0},
          {2, -2.15, 0.30, 0.0},  {2, -1.25, -1.33, 0.0}, {2, 2.15, 0.30, 0.0},  {2, 1.25, -1.33, 0.0}};
}

// Planar trans-butadiene: carbons 1-2-3-4, 5 on 2, 6 on 3, 7, 8 on 1 and 9, 10 on 4.
std::vector<Atom> butadiene() {
  return {{1, -0.70, 1.18, 0.0}, {1, 0.0, 0.0, 0.0},    {1, 1.46, 0.0, 0.0},   {1, 2.16, -1.18, 0.0},
          {2, -0.54, -0.95, 0.0}, {2, 2.00, 0.95, 0.0},  {2, -1.78, 1.18, 0.0}, {2, -0.17, 2.12, 0.0},
          {2, 3.24, -1.18, 0.0},  {2, 1.63, -2.12, 0.0}};
}

// Allyl with a third hydrogen at 1.55 A from carbon 1 (inside the C-H switch:
// carbon 1's conjugation weight and hydrogen count are fractional) and 1.30 A
// from hydrogen 6 (an H-H bond, which reads no split knot), bent out of plane.
std::vector<Atom> crowded_allyl() {
  std::vector<Atom> atoms = allyl();
  atoms.push_back({2, -1.90, -1.10, 1.10});
  atoms[6].z = 0.25;
  atoms[1].z = -0.12;
  return atoms;
}

// Butadiene with carbons 3-4 stretched to 1.85 A (inside the C-C switch: the
// conjugation number of the bond 2-3 is fractional), twisted a little.
std::vector<Atom> stretched_butadiene() {
  std::vector<Atom> atoms = butadiene();
  for (int n : {3, 8, 9}) {
    atoms[n].x += 0.27;
    atoms[n].y -= 0.33;
    atoms[n].z += 0.2;
  }
  atoms[4].z = 0.3;
  return atoms;
}

// A knot record for every knot of both tables, no two values alike.
std::string full_table() {
  std::string text;
  char line[64];
  for (int t = 1; t <= 2; ++t)
    for (int n = 1; n <= split_conj_max; ++n)
      for (int h = 0; h <= split_h_max; ++h) {
        std::snprintf(line, sizeof line, "%d %d %d %.6f\n", t, n, h, 0.05 * std::sin(1.3 * t + 0.7 * n + 1.9 * h));
        text += line;
      }
  return text;
}

SplineTexts with_split(SplineTexts texts, const std::string& table) {
  texts.conj_split = table;
  return texts;
}

// A_ij of the bond i-j in the current list.
double attraction(int i, int j) {
  for (int s = bl.nlist_start[i]; s < bl.nlist_start[i + 1]; ++s)
    if (bl.nlist_j[s] == j) return bl.pair_attr[s];
  ADD_FAILURE() << "no bond " << i << "-" << j;
  return 0.0;
}

std::string message_of(const FatalError& error) {
  std::string text;
  for (const std::string& line : error.lines) text += line + "\n";
  return text;
}

TEST(ConjugationSplitReader, BadFilesStopWithFileRecordAndValue) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"bond kind", "1 2 2 0.1\n3 2 2 0.1\n", "conj_split.d, record 2 (line 2): t = 3 is outside 1..2"},
      {"conjugation number", "1 10 2 0.1\n", "conj_split.d, record 1 (line 1): N = 10 is outside 1..9"},
      {"hydrogen count", "2 5 -1 0.1\n", "conj_split.d, record 1 (line 1): h = -1 is outside 0..3"},
      {"knot twice", "1 2 2 0.1\n1 2 1 0.2\n1 2 2 0.3\n",
       "conj_split.d, record 3 (line 3): the knot t = 1, N = 2, h = 2 is given twice"},
      {"not a number", "1 2 2 x\n", "conj_split.d, record 1 (line 1): 'x' is not a number"},
      {"record cut short", "1 2 2 0.1\n1 3\n", "conj_split.d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      set_up_model(0.3, with_split({}, c.text));
      ADD_FAILURE() << "accepted";
    } catch (const FatalError& error) {
      EXPECT_NE(message_of(error).find(c.message), std::string::npos) << message_of(error);
    }
  }
}

// At knots the blend returns the knot value with zero slope; between knots
// its slopes are those of its values.
TEST(ConjugationSplitValue, KnotsExactlyAndSlopesOfTheValues) {
  set_up_model(0.3, with_split({}, full_table()));
  ASSERT_TRUE(conj_split.active);
  double s, ds_dn, ds_dh;
  split_value(2, 4.0, 1.0, s, ds_dn, ds_dh);
  EXPECT_EQ(s, conj_split.knot[2][4][1]);
  EXPECT_EQ(ds_dn, 0.0);
  EXPECT_EQ(ds_dh, 0.0);
  split_value(1, 12.0, 5.0, s, ds_dn, ds_dh);
  EXPECT_EQ(s, conj_split.knot[1][split_conj_max][split_h_max]) << "beyond the grid reads its edge";
  const double points[][2] = {{2.3, 0.6}, {5.5, 2.2}, {8.9, 1.05}, {1.2, 2.9}};
  for (const auto& p : points)
    for (int t = 1; t <= 2; ++t) {
      const double d = 1e-6;
      double up, down, unused1, unused2;
      split_value(t, p[0], p[1], s, ds_dn, ds_dh);
      split_value(t, p[0] + d, p[1], up, unused1, unused2);
      split_value(t, p[0] - d, p[1], down, unused1, unused2);
      EXPECT_NEAR(ds_dn, (up - down) / (2 * d), 1e-8);
      split_value(t, p[0], p[1] + d, up, unused1, unused2);
      split_value(t, p[0], p[1] - d, down, unused1, unused2);
      EXPECT_NEAR(ds_dh, (up - down) / (2 * d), 1e-8);
    }
}

// At integral counts a bond reads its knot once for each conjugated
// neighbour: setting one knot to delta lowers the energy by delta times the
// A_ij of the bonds that read it. Allyl's C-C bonds and butadiene's outer
// C=C bonds both sit at N_conj = 2; only the hydrogen count of the
// conjugated neighbour (2 and 1) tells them apart.
TEST(ConjugationSplitKnots, EachBondReadsItsNeighboursHydrogenCount) {
  struct Case {
    const char* name;
    std::vector<Atom> (*atoms)();
    int t, n, h;
    std::vector<std::array<int, 2>> readers;  // one pair for each read
  };
  const Case cases[] = {
      {"allyl C-C", allyl, 1, 2, 2, {{1, 2}, {2, 3}}},
      {"allyl middle C-H", allyl, 2, 5, 2, {{2, 4}, {2, 4}}},
      {"allyl outer C-H", allyl, 2, 2, 1, {{1, 5}, {1, 6}, {3, 7}, {3, 8}}},
      {"butadiene outer C=C", butadiene, 1, 2, 1, {{1, 2}, {3, 4}}},
      {"butadiene has no allyl C-C", butadiene, 1, 2, 2, {}},
      {"butadiene middle C-C", butadiene, 1, 3, 2, {{2, 3}, {2, 3}}},
      {"butadiene inner C-H", butadiene, 2, 5, 1, {{2, 5}, {3, 6}}},
      {"allyl has no butadiene C=C", allyl, 1, 2, 1, {}},
  };
  const double delta = 0.125;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up_model(0.3, {});
    place_atoms(c.atoms());
    const double plain = pibond_energy();
    double a_sum = 0.0;
    for (const auto& r : c.readers) a_sum += attraction(r[0], r[1]);
    set_up_model(0.3, with_split({}, std::to_string(c.t) + " " + std::to_string(c.n) + " " + std::to_string(c.h) +
                                         " 0.125\n"));
    place_atoms(c.atoms());
    EXPECT_NEAR(pibond_energy() - plain, -delta * a_sum, 1e-12);
  }
}

struct Fixture {
  const char* name;
  std::vector<Atom> (*atoms)();
};

const Fixture fractional[] = {
    {"crowded allyl", crowded_allyl},
    {"stretched butadiene", stretched_butadiene},
    {"conjugated cluster", conjugated_cluster},
};

// The tolerance and step of PibondForces.AreTheNegativeEnergyGradient: a
// dropped term of the split correction costs far more in these fixtures,
// where it moves the energy by tenths of an eV.
TEST(ConjugationSplitForces, AreTheNegativeEnergyGradient) {
  const SyntheticData data;
  for (const Fixture& f : fractional) {
    SCOPED_TRACE(f.name);
    set_up_model(0.3, data.texts());
    place_atoms(f.atoms());
    const double plain = pibond_energy();
    set_up_model(0.3, with_split(data.texts(), full_table()));
    place_atoms(f.atoms());
    EXPECT_GT(std::fabs(pibond_energy() - plain), 1e-2);
    const ForceCheck check = compare_forces(pibond_energy, 1e-4);
    EXPECT_LT(check.worst, 1e-7) << check.where;
  }
}

// A table of zeros is read (the term runs) and changes no bit of the energy,
// the forces or the atom energies.
TEST(ConjugationSplitForces, ZeroTableChangesNoBit) {
  const SyntheticData data;
  for (const Fixture& f : fractional) {
    SCOPED_TRACE(f.name);
    set_up_model(0.3, data.texts());
    place_atoms(f.atoms());
    const double plain = pibond_energy();
    const std::vector<double> plain_state = [] {
      std::vector<double> v;
      for (int i = 1; i <= sim.np; ++i) {
        for (int c = 0; c < 3; ++c) v.push_back(sim.atom_force[c][i]);
        v.push_back(sim.atom_energy[i]);
      }
      return v;
    }();
    set_up_model(0.3, with_split(data.texts(), "1 2 2 0\n2 5 1 0.0\n"));
    ASSERT_TRUE(conj_split.active);
    place_atoms(f.atoms());
    EXPECT_EQ(pibond_energy(), plain);
    int n = 0;
    for (int i = 1; i <= sim.np; ++i) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(sim.atom_force[c][i], plain_state[n++]) << i;
      EXPECT_EQ(sim.atom_energy[i], plain_state[n++]) << i;
    }
  }
}

}  // namespace
}  // namespace covmd::testing
