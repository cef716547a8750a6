"""The fit's inputs: experimental well depths from the G2 tables and the knots each structure reads."""

import contextlib
import math
import os
import sys
import tempfile
import unittest
from collections import Counter

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import covmd_run  # noqa: E402
import environments  # noqa: E402
import fit  # noqa: E402
import knots  # noqa: E402
import model  # noqa: E402
import reference_data  # noqa: E402
import relations  # noqa: E402
import structures  # noqa: E402
import targets  # noqa: E402


@contextlib.contextmanager
def split_knots():
    """Bonds read the split knots while the block runs."""
    environments.SPLIT = True
    try:
        yield
    finally:
        environments.SPLIT = False


class WellDepths(unittest.TestCase):
    def test_well_depths_from_enthalpies_zero_point_and_thermal_corrections(self):
        for name, de in (("CH4", 18.22), ("C6H6", 59.31), ("C2H6", 30.88), ("C2H2", 17.59), ("CH", 3.64)):
            with self.subTest(name=name):
                self.assertAlmostEqual(targets.well_depth(name), de, delta=0.005)

    def test_species_are_the_carbon_hydrogen_molecules_without_singlet_methylene(self):
        names = targets.species_names()
        self.assertEqual(len(names), 30)
        self.assertIn("H2", names)
        self.assertIn("CH2_s3B1d", names)
        self.assertNotIn("CH2_s1A1d", names)
        for excluded in ("C", "H", "CH3OH", "CH3Cl"):  # single atoms, other elements
            self.assertNotIn(excluded, names)


class KnotsRead(unittest.TestCase):
    def knots_of(self, symbols, positions, box=None):
        return dict(environments.Environments(symbols, positions, box).knot_counts())

    def test_molecules_and_crystals_read_their_knots(self):
        ethylene = targets.reference_geometry("C2H4")
        benzene = targets.reference_geometry("C6H6")
        cases = {
            "ethylene": (self.knots_of(ethylene.get_chemical_symbols(), ethylene.positions),
                         {("P", 1, 3, 1): 2, ("P", 2, 2, 2): 4, ("F", "cc", 3, 3, 1): 1, ("F", "ch", 3, 1, 2): 4,
                          ("T", "tors", 3, 3, 1): 1}),
            "benzene": (self.knots_of(benzene.get_chemical_symbols(), benzene.positions),
                        {("P", 1, 2, 2): 12, ("P", 2, 1, 3): 6, ("F", "cc", 3, 3, 3): 6, ("F", "ch", 3, 1, 5): 6,
                         ("T", "tors", 3, 3, 3): 6}),
            "diamond": (self.knots_of(*structures.diamond()), {("P", 1, 1, 4): 256, ("F", "cc", 4, 4, 1): 128}),
            "graphene": (self.knots_of(*structures.graphene()),
                         {("P", 1, 1, 3): 48, ("F", "cc", 3, 3, 9): 24, ("T", "tors", 3, 3, 9): 24}),
        }
        for name, (got, expected) in cases.items():
            with self.subTest(name=name):
                self.assertEqual(got, expected)

    def test_a_neighbour_in_the_cut_off_region_is_reported(self):
        env = environments.Environments(["C", "C"], [[0, 0, 0], [1.85, 0, 0]])
        self.assertEqual([(i, j) for i, j, _ in env.partial], [(0, 1)])

    def test_symmetric_knots_go_into_the_table_in_both_orders(self):
        text = knots.table_text({("F", "ch", 4, 1, 2): 0.25, ("P", 2, 3, 2): -0.5, ("F", "cc", 3, 3, 1): 0.0})
        self.assertEqual(text.splitlines(), ["bicubic 2 3 2  -0.500000 0 0",
                                             "tricubic ch 4 1 2  0.250000 0 0 0",
                                             "tricubic ch 1 4 2  0.250000 0 0 0"])

    def test_split_knots_go_to_their_own_file_and_not_to_the_table(self):
        values = {("S", "cc", 2, 2): -0.25, ("S", "ch", 5, 1): 0.125, ("S", "cc", 3, 2): 0.0, ("P", 2, 3, 2): -0.5}
        self.assertEqual(knots.table_text(values).splitlines(), ["bicubic 2 3 2  -0.500000 0 0"])
        self.assertEqual(knots.split_text(values).splitlines(), ["1 2 2  -0.250000", "2 5 1  0.125000"])
        self.assertIsNone(knots.split_text({("S", "cc", 2, 2): 0.0, ("P", 2, 3, 2): -0.5}))


    def test_a_knot_table_reads_back_to_its_values(self):
        values = {("P", 1, 2, 2): -0.125, ("F", "cc", 2, 3, 6): 0.5, ("F", "ch", 4, 1, 2): 0.25,
                  ("T", "tors", 3, 3, 1): -0.0625}
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "knots.txt")
            with open(path, "w") as f:
                f.write(knots.table_text(values, header=("a comment",)))
            self.assertEqual(knots.read_table(path), values)


class CondensedCarbon(unittest.TestCase):
    def coordination(self, structure):
        symbols, positions, box = structure[:3]
        env = environments.Environments(symbols, positions, box)
        self.assertEqual(env.partial, [])
        return Counter(len(n) for n in env.neighbours)

    def test_defects_have_the_under_coordinated_atoms_of_their_kind(self):
        defects = structures.defects()
        d = structures.GRAPHENE_BOND
        cases = {
            # four broken bonds; every other atom keeps its four neighbours
            "diamond vacancy": ({3: 4, 4: 211}, None),
            # zigzag: one edge atom per sqrt(3) d of each edge; armchair: a pair of them per 3 d
            "graphene zigzag edge": ({2: 2 * 4, 3: 48}, 4 * math.sqrt(3) * d),
            "graphene armchair edge": ({2: 2 * 2 * 2, 3: 40}, 2 * 3 * d),
        }
        for name, (counts, length) in cases.items():
            with self.subTest(name=name):
                self.assertEqual(dict(self.coordination(defects[name])), counts)
                if length is None:
                    self.assertIsNone(defects[name][3])
                else:
                    self.assertAlmostEqual(defects[name][3], length, places=6)

    def test_edge_knots_are_free_only_when_the_defects_are_fitted(self):
        g2 = [model.g2_species(n) for n in ("C2H4", "C2H6", "C6H6", "C3H4_C3v")]
        fixed = model.crystal_knots()
        edge_only = {("F", "cc", 2, 3, 6), ("F", "cc", 2, 2, 3)}
        self.assertFalse(edge_only & set(fit.free_knots(g2, fixed)))
        with_defects = set(fit.free_knots(g2, fixed, defects=True))
        self.assertLessEqual(edge_only, with_defects)
        self.assertFalse(with_defects & fixed)

    def test_the_widest_fit_moves_every_knot_but_the_crystals_and_the_dihedral_ones(self):
        g2 = [model.g2_species(n) for n in ("C2H4", "C2H6", "C6H6", "C3H4_C3v", "isobutane")]
        fixed = model.crystal_knots()
        widest = set(fit.movable_knots(g2, fixed, defects=True))
        self.assertFalse(widest & fixed)
        # Ethane's C-C reads diamond's F; benzene's T acts on no geometry a target holds; the edges' F and
        # the knot the fit of few readers leaves out (ethylene's C-H F) are in.
        self.assertNotIn(("F", "cc", 4, 4, 1), widest)
        self.assertNotIn(("T", "tors", 3, 3, 3), widest)
        self.assertLessEqual({("F", "cc", 2, 3, 6), ("F", "ch", 3, 1, 2), model.TWIST_KNOT}, widest)
        self.assertLessEqual(set(fit.free_knots(g2, fixed, defects=True)), widest)


class ReferenceData(unittest.TestCase):
    data = {
        "level": {"optimisation": "b3lyp/6-31G*", "energy": "m06-2x/cc-pvtz"},
        "species": {
            "CH4": {"class": "G2", "role": None, "geometry_angstrom": []},
            "allyl": {"class": "resonance radicals", "role": "train", "De_ev": 33.19,
                      "geometry_angstrom": [["C", 0, 0, 0], ["C", 1.39, 0, 0], ["C", 2.08, 1.2, 0],
                                            ["H", -0.55, -0.94, 0], ["H", -0.55, 0.94, 0], ["H", 1.94, -0.94, 0],
                                            ["H", 1.53, 2.14, 0], ["H", 3.17, 1.2, 0]]},
            "cyclobutyl": {"class": "ring radicals", "role": "held-out", "geometry_angstrom": []},
        },
        "condensed": [{"name": "diamond vacancy", "value": 7.2, "source": "a paper"}],
    }

    def test_species_of_a_role_with_a_well_depth(self):
        train = reference_data.species(self.data, reference_data.TRAIN)
        self.assertEqual([(s.name, s.klass, s.well_depth) for s in train], [("allyl", "resonance radicals", 33.19)])
        self.assertEqual(train[0].symbols, ["C"] * 3 + ["H"] * 5)
        # A held-out species whose reaction is not complete has no De and is left out.
        self.assertEqual(reference_data.species(self.data, reference_data.HELD_OUT), [])
        self.assertEqual(reference_data.defect_targets(self.data), {"diamond vacancy": 7.2})

    def test_allyl_bonds_read_the_knots_of_the_butadiene_double_bonds(self):
        # What FIT.md says no knot can tell apart: the allyl radical's C-C bonds and butadiene's C=C.
        allyl = reference_data.species(self.data, reference_data.TRAIN)[0]
        butadiene = model.g2_species("butadiene")

        def cc_bonds(s):
            return sorted(tuple(sorted(keys)) for (i, j), keys in zip(s.bonds, s.bond_readers)
                          if s.symbols[i] == s.symbols[j] == "C")

        double = [b for b in cc_bonds(butadiene) if ("F", "cc", 3, 3, 2) in b]
        self.assertEqual(len(double), 2)
        self.assertEqual(cc_bonds(allyl), double)


class OutsideTheDomain(unittest.TestCase):
    """A trial step where covmd meets a non-finite energy gives infinite residuals, so that the
    trust-region solver shrinks its step; any other failure of covmd still stops the fit."""

    class Failing:
        def __init__(self, error):
            self.error = error

        def evaluate(self, values, species):
            raise self.error("covmd failed on C2H4")

    def test_only_a_non_finite_energy_becomes_infinite_residuals(self):
        species = [model.g2_species("C2H4")]
        outside = fit.Fit(self.Failing(covmd_run.NonFinite), species, [model.TWIST_KNOT])
        rows = outside.fun_or_infinite(np.zeros(1))
        self.assertEqual(len(rows), len(outside.row_owners()))
        self.assertTrue(np.all(np.isposinf(rows)))
        broken = fit.Fit(self.Failing(RuntimeError), species, [model.TWIST_KNOT])
        with self.assertRaises(RuntimeError):
            broken.fun_or_infinite(np.zeros(1))


class Relations(unittest.TestCase):
    """Combinations of knot counts that no knot setting changes."""

    @classmethod
    def setUpClass(cls):
        cls.g2 = {n: model.g2_species(n) for n in targets.species_names()}
        cls.allyl = reference_data.species(ReferenceData.data, reference_data.TRAIN)[0]
        cls.fixed = model.crystal_knots()

    def test_relations_found_in_g2(self):
        # name, pool, expected terms; None where the target reads a knot no pool member reads.
        cases = [
            ("allyl is butadiene less a sixth of benzene", self.allyl, ["C6H6", "butadiene", "C2H4", "C3H6_Cs"],
             [(-1 / 6, "C6H6"), (1.0, "butadiene")]),
            ("crystal knots do not count: isobutane's tertiary C-C reads one", self.g2["trans-butane"],
             ["C2H6", "C3H8", "isobutane"], [(-1.0, "C2H6"), (2.0, "C3H8")]),
            ("no relation where the target alone reads a knot", self.g2["C6H6"], ["C2H4", "C2H6", "butadiene"],
             None),
        ]
        for name, target, pool, expected in cases:
            with self.subTest(name=name):
                terms = relations.relation(target, [self.g2[n] for n in pool], self.fixed)
                if expected is None:
                    self.assertIsNone(terms)
                    continue
                got = sorted((round(c, 4), p.name) for c, p in terms)
                self.assertEqual(got, sorted((round(c, 4), n) for c, n in expected))

    def test_split_knots_break_the_allyl_relation(self):
        # Allyl's C-C bonds read S at a CH2 neighbour (2 H), butadiene's C=C bonds at a CH neighbour (1 H):
        # with those knots no combination of the pool makes up allyl's knot counts.
        with split_knots():
            allyl = reference_data.species(ReferenceData.data, reference_data.TRAIN)[0]
            pool = [model.g2_species(n) for n in ("C6H6", "butadiene", "C2H4", "C3H6_Cs")]
        split = {k: n for k, n in allyl.knots.items() if k[0] == "S"}
        self.assertEqual(split, {("S", "cc", 2, 2): 2, ("S", "ch", 5, 2): 2, ("S", "ch", 2, 1): 4})
        butadiene = {k: n for k, n in pool[1].knots.items() if k[0] == "S"}
        self.assertEqual(butadiene, {("S", "cc", 2, 1): 2, ("S", "cc", 3, 2): 2, ("S", "ch", 5, 1): 2,
                                     ("S", "ch", 5, 2): 2, ("S", "ch", 2, 1): 4})
        self.assertIsNone(relations.relation(allyl, pool, self.fixed))

    def test_a_knot_change_leaves_the_combination_of_errors_alone(self):
        # Errors that are any linear function of the movable knot counts give I = 0; a knot the crystals read
        # is never moved, so its change is left out.
        pool = list(self.g2.values())
        terms = relations.relation(self.allyl, pool, self.fixed)
        rng = np.random.default_rng(7)
        keys = sorted({k for s in pool + [self.allyl] for k in s.knots if k not in self.fixed}, key=knots.sort_order)
        delta = dict(zip(keys, rng.normal(size=len(keys))))
        errors = {s.name: sum(n * delta.get(k, 0.0) for k, n in s.knots.items()) for s in pool + [self.allyl]}
        self.assertAlmostEqual(relations.invariant(self.allyl, terms, errors), 0.0, places=9)
        self.assertEqual(relations.describe(self.allyl, terms), "allyl = - 1/6 C6H6 + butadiene")


if __name__ == "__main__":
    unittest.main()
