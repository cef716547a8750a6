"""The ASE calculator on its own: forces and stress against derivatives of
its energy, the mapping of cells, and errors."""
import unittest

import numpy as np
from ase import Atoms
from ase.calculators.calculator import CalculatorError, PropertyNotImplementedError

from covmd.ase import Covmd

import support


def energy_at(atoms, positions=None, cell=None):
    trial = atoms.copy()
    trial.calc = atoms.calc
    if cell is not None:
        trial.set_cell(cell, scale_atoms=True)
    if positions is not None:
        trial.positions = positions
    return trial.get_potential_energy()


class Derivatives(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def calc(self, lj=None):
        return Covmd(spline_dir=self.run.splines, lj=lj or {})

    def test_forces_are_minus_the_energy_gradient(self):
        propane = support.hydrocarbon()
        propane.pbc = False  # the calculator chooses a box with room around the molecule
        cases = [
            ("propane", propane, None),
            ("silicon-germanium", support.shaken(support.silicon_germanium(), 0.1, 3), None),
            ("argon on graphene", support.argon_on_graphene(), support.ARGON_LJ),
        ]
        h = 1e-3
        for name, atoms, lj in cases:
            with self.subTest(name):
                atoms.calc = self.calc(lj)
                forces = atoms.get_forces()
                # Every atom of the molecule, a sample of the larger systems.
                picked = range(len(atoms)) if len(atoms) < 20 else range(0, len(atoms), 7)
                for i in picked:
                    for c in range(3):
                        r = atoms.positions.copy()
                        r[i, c] += h
                        up = energy_at(atoms, positions=r)
                        r[i, c] -= 2 * h
                        down = energy_at(atoms, positions=r)
                        self.assertAlmostEqual(-(up - down) / (2 * h), forces[i, c], delta=2e-3,
                                               msg="%s atom %d axis %d" % (name, i, c))

    def test_stress_is_the_strain_derivative_of_the_energy(self):
        cases = [
            ("diamond", support.shaken(support.diamond(a=3.60), 0.05, 4), None),
            ("silicon-germanium", support.shaken(support.silicon_germanium(), 0.05, 5), None),
            ("argon on graphene", support.argon_on_graphene(), support.ARGON_LJ),
        ]
        # As in the engine's own test: strains that span many steps of the pair
        # tables, and 1e-4 eV per atom for the tabulation.
        h = 1e-3
        for name, atoms, lj in cases:
            with self.subTest(name):
                atoms.calc = self.calc(lj)
                stress = atoms.get_stress()
                cell = np.array(atoms.cell)
                volume = atoms.get_volume()
                for c in range(3):
                    strain = np.eye(3)
                    strain[c, c] += h
                    up = energy_at(atoms, cell=cell @ strain)
                    strain[c, c] -= 2 * h
                    down = energy_at(atoms, cell=cell @ strain)
                    self.assertAlmostEqual((up - down) / (2 * h) / volume, stress[c],
                                           delta=1e-4 * len(atoms) / volume, msg="%s component %d" % (name, c))
        # The cell must stay orthorhombic, so the shear components (Voigt order
        # yz, xz, xy) are checked on a molecule far from its images, whose
        # positions alone take the strain: a shear of h as h/2 on each of its
        # two symmetric places.
        propane = support.hydrocarbon()
        propane.calc = self.calc()
        stress = propane.get_stress()
        volume = propane.get_volume()
        tolerance = 1e-4 * len(propane) / volume
        self.assertGreater(np.abs(stress[3:]).min(), 10 * tolerance, stress)
        for c, (a, b) in ((3, (1, 2)), (4, (0, 2)), (5, (0, 1))):
            strain = np.eye(3)
            strain[a, b] = strain[b, a] = h / 2
            up = energy_at(propane, positions=propane.positions @ strain)
            strain[a, b] = strain[b, a] = -h / 2
            down = energy_at(propane, positions=propane.positions @ strain)
            self.assertAlmostEqual((up - down) / (2 * h) / volume, stress[c], delta=tolerance,
                                   msg="propane component %d" % c)

    def test_per_atom_energies_sum_to_the_energy(self):
        # Bond-order shares and halves of the Lennard-Jones pair energies.
        atoms = support.argon_on_graphene()
        atoms.calc = self.calc(support.ARGON_LJ)
        energies = atoms.get_potential_energies()
        self.assertAlmostEqual(energies.sum(), atoms.get_potential_energy(), delta=1e-9)
        argon = atoms.numbers == 18
        self.assertTrue(np.all(energies[argon] < 0.0))
        self.assertTrue(np.all(energies[argon] > -0.1))

    def test_compressed_diamond_pushes_outwards(self):
        atoms = support.diamond(a=3.45)
        atoms.calc = self.calc()
        stress = atoms.get_stress()
        self.assertTrue(np.all(stress[:3] < -0.01), stress)
        # Not exactly zero: the tetrahedral angle is a knot of the angular spline.
        np.testing.assert_allclose(stress[3:], 0.0, atol=1e-6)


class Cells(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_shift_of_the_cell_origin_changes_nothing(self):
        atoms = support.shaken(support.diamond(), 0.05, 7)
        atoms.calc = Covmd(spline_dir=self.run.splines)
        energy, forces = atoms.get_potential_energy(), atoms.get_forces()
        moved = atoms.copy()
        moved.positions += (1.3, -2.0, 7.5)  # partly outside the cell
        moved.calc = Covmd(spline_dir=self.run.splines)
        self.assertAlmostEqual(moved.get_potential_energy(), energy, delta=1e-9)
        np.testing.assert_allclose(moved.get_forces(), forces, atol=1e-9)

    def test_molecule_without_periodicity_meets_no_image(self):
        propane = support.hydrocarbon()
        propane.calc = Covmd(spline_dir=self.run.splines)
        periodic = propane.get_potential_energy()
        free = propane.copy()
        free.pbc = False
        free.cell = [0.0, 0.0, 0.0]
        free.calc = Covmd(spline_dir=self.run.splines)
        self.assertAlmostEqual(free.get_potential_energy(), periodic, delta=1e-9)
        # Moving far keeps the lists valid or rebuilds them; the energy stays.
        free.positions += (40.0, 0.0, 0.0)
        self.assertAlmostEqual(free.get_potential_energy(), periodic, delta=1e-9)

    def test_sheared_cell_is_refused(self):
        atoms = support.diamond()
        atoms.cell[1, 0] = 0.5
        atoms.calc = Covmd(spline_dir=self.run.splines)
        with self.assertRaisesRegex(CalculatorError, "orthorhombic"):
            atoms.get_potential_energy()

    def test_no_atoms_are_refused_with_or_without_a_cell(self):
        for atoms in (Atoms(), Atoms(cell=[10.0, 10.0, 10.0], pbc=True)):
            with self.subTest(cell=atoms.cell.lengths().tolist()):
                atoms.calc = Covmd(spline_dir=self.run.splines)
                with self.assertRaisesRegex(CalculatorError, "the system has no atoms"):
                    atoms.get_potential_energy()

    def test_two_calculators_take_turns_with_the_engine(self):
        diamond = support.shaken(support.diamond(), 0.05, 8)
        diamond.calc = Covmd(spline_dir=self.run.splines)
        propane = support.hydrocarbon()
        propane.calc = Covmd(spline_dir=self.run.splines)
        first = (diamond.get_potential_energy(), propane.get_potential_energy())
        diamond.calc.reset()
        propane.calc.reset()
        self.assertEqual((diamond.get_potential_energy(), propane.get_potential_energy()), first)

    def test_tight_binding_has_no_stress(self):
        atom = Atoms("C", positions=[(0.0, 0.0, 0.0)], cell=[8.0, 8.0, 8.0], pbc=True)
        atom.calc = Covmd(model="tight-binding")
        self.assertTrue(np.isfinite(atom.get_potential_energy()))
        with self.assertRaisesRegex(PropertyNotImplementedError, "stress is not implemented"):
            atom.get_stress()


class Errors(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_bad_input_raises_the_message_and_the_next_call_works(self):
        good = support.shaken(support.diamond(), 0.05, 9)
        good.calc = Covmd(spline_dir=self.run.splines)
        expected = good.get_potential_energy()

        crowd = Atoms("C7001", positions=np.random.default_rng(1).uniform(0, 60, (7001, 3)),
                      cell=[60.0, 60.0, 60.0], pbc=True)
        oxygen = support.hydrocarbon()
        oxygen.numbers[2] = 8
        cases = [
            ("7001 atoms", crowd, {}, "np=  7001 greater than npmax=  7000\nincrease npmax and recompile\n(CMake option COVMD_NPMAX)"),
            ("unknown element", oxygen, {}, "unknown atom type for atom  3: atomic number 8 has no type"),
            ("missing spline directory", good.copy(), {"spline_dir": "/nonexistent"},
             "cannot open /nonexistent/inter3d_iv_new.d"),
        ]
        for name, atoms, parameters, message in cases:
            with self.subTest(name):
                atoms.calc = Covmd(**{"spline_dir": self.run.splines, **parameters})
                with self.assertRaises(CalculatorError) as caught:
                    atoms.get_potential_energy()
                self.assertEqual(str(caught.exception), message)
                good.calc.reset()
                self.assertEqual(good.get_potential_energy(), expected)

    def test_a_calculation_inside_the_error_handler_works(self):
        # The traceback of the error is alive while it is handled (and an
        # interactive session keeps the last one): it must not hold the engine.
        atoms = support.shaken(support.diamond(), 0.05, 10)
        atoms.calc = Covmd(spline_dir=self.run.splines)
        expected = atoms.get_potential_energy()
        crushed = atoms.copy()
        crushed.positions[1] = crushed.positions[0]
        crushed.calc = atoms.calc
        try:
            crushed.get_potential_energy()
            self.fail("coincident atoms gave no error")
        except CalculatorError as error:
            self.assertIn("coincide", str(error))
            atoms.calc.reset()
            self.assertEqual(atoms.get_potential_energy(), expected)


if __name__ == "__main__":
    unittest.main()
