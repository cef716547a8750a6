"""The calculator against the covmd program on the same configuration and data."""
import unittest

import numpy as np

import covmd.io
from covmd.ase import Covmd

import support


class SameAsProgram(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_energy_and_forces(self):
        cases = [
            ("diamond", support.shaken(support.diamond(), 0.05, 1), None),
            ("propane", support.hydrocarbon(), None),
            ("silicon-germanium", support.shaken(support.silicon_germanium(), 0.05, 2), None),
            ("argon on graphene", support.argon_on_graphene(), support.ARGON_LJ),
        ]
        for name, atoms, lj in cases:
            with self.subTest(name):
                energy, forces = self.run.energy_and_forces(atoms, lj=lj)
                # The final coord.d of a run without steps holds the positions the program evaluated.
                same = covmd.io.read_coord(self.run.path("coord.d"))
                same.calc = Covmd(spline_dir=self.run.splines, lj=lj or {})
                self.assertLess(np.abs(forces).max(), 1e3)
                self.assertGreater(np.abs(forces).max(), 0.1)
                # output.d has 8 decimals per atom; coord.d 11 significant digits.
                self.assertAlmostEqual(same.get_potential_energy(), energy, delta=6e-9 * len(same))
                np.testing.assert_allclose(same.get_forces(), forces, rtol=0, atol=2e-9 * np.abs(forces).max())


if __name__ == "__main__":
    unittest.main()
