"""ASE's optimisers, cell filter and integrator driving the calculator."""
import re
import unittest

import numpy as np
from ase import units
from ase.build import molecule
from ase.md.velocitydistribution import MaxwellBoltzmannDistribution, Stationary
from ase.md.verlet import VelocityVerlet
from ase.optimize import BFGS

try:
    from ase.filters import ExpCellFilter
except ImportError:
    from ase.constraints import ExpCellFilter

from covmd.ase import Covmd

import support


class Dynamics(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def calc(self):
        return Covmd(spline_dir=self.run.splines)

    def test_bfgs_relaxes_methane_to_the_minimum_of_run_mode_6(self):
        methane = molecule("CH4")
        methane.cell = [12.0, 12.0, 12.0]
        methane.center()
        methane.pbc = True
        methane = support.shaken(methane, 0.1, 11)
        stdout = self.run.execute(methane, steps=1, mode=6)
        program_minimum = float(re.search(r"minimum energy=\s*(\S+)", stdout).group(1))

        methane.calc = self.calc()
        start = methane.get_potential_energy()
        BFGS(methane, logfile=None).run(fmax=0.01, steps=200)
        self.assertLess(np.abs(methane.get_forces()).max(), 0.01)
        self.assertLess(methane.get_potential_energy(), start - 0.05)
        self.assertAlmostEqual(methane.get_potential_energy(), program_minimum, delta=2e-5)

    def test_cell_relaxation_returns_diamond_to_its_lattice_constant(self):
        atoms = support.diamond(a=3.566)
        atoms.set_cell(np.diag([7.30, 7.00, 7.20]), scale_atoms=True)
        atoms.calc = self.calc()
        strained = ExpCellFilter(atoms, mask=[True, True, True, False, False, False])
        BFGS(strained, logfile=None).run(fmax=1e-4, steps=300)
        np.testing.assert_allclose(np.diag(np.array(atoms.cell)) / 2.0, 3.566, atol=0.002)

    def test_velocity_verlet_conserves_energy(self):
        atoms = support.diamond()
        atoms.calc = self.calc()
        MaxwellBoltzmannDistribution(atoms, temperature_K=1000, rng=np.random.default_rng(12))
        Stationary(atoms)
        dynamics = VelocityVerlet(atoms, timestep=0.5 * units.fs)
        totals = []
        dynamics.attach(lambda: totals.append(atoms.get_total_energy()), interval=5)
        dynamics.run(400)
        drift = np.abs(np.array(totals) - totals[0]).max() / len(atoms)
        self.assertGreater(atoms.get_temperature(), 200.0)
        self.assertLess(drift, 5e-4)


if __name__ == "__main__":
    unittest.main()
