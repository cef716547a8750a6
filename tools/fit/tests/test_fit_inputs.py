"""The fit's inputs: experimental well depths from the G2 tables and the knots each structure reads."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import environments  # noqa: E402
import knots  # noqa: E402
import structures  # noqa: E402
import targets  # noqa: E402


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


if __name__ == "__main__":
    unittest.main()
