"""The ASE calculator on its own: forces and stress against derivatives of
its energy, the mapping of cells of any shape and size, ASE's own cell tools,
copies, and errors."""
import unittest

import copy
import io
import pickle

import numpy as np
from ase import Atoms, units
from ase.build import bulk, graphene
from ase.calculators.calculator import CalculatorError, PropertyNotImplementedError
from ase.constraints import ExpCellFilter, UnitCellFilter
from ase.md.npt import NPT
from ase.md.velocitydistribution import MaxwellBoltzmannDistribution
from ase.optimize import BFGS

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

    def test_a_lattice_in_any_cell_gives_the_same_results(self):
        # One strained diamond lattice in its primitive cell, its cubic cell,
        # the cubic cell turned, and a left-handed cell of the same lattice;
        # strained so that no bond angle sits on a knot of the angular spline.
        strain = np.array([[1.01, 0.004, 0.002], [0.001, 0.995, 0.003], [0.0, 0.002, 1.003]])
        primitive = bulk("C", "diamond", a=3.567)
        cubic = bulk("C", "diamond", a=3.567, cubic=True)
        for atoms in (primitive, cubic):
            atoms.set_cell(atoms.cell @ strain, scale_atoms=True)
        cubic = support.shaken(cubic, 0.04, 11)
        turned = cubic.copy()
        turned.rotate(37.0, (1.0, -2.0, 0.5), rotate_cell=True)
        left = cubic.copy()
        left.set_cell(cubic.cell[[1, 0, 2]], scale_atoms=False)
        reference = cubic.copy()
        reference.calc = Covmd(spline_dir=self.run.splines)
        energy = reference.get_potential_energy() / len(cubic)
        forces = reference.get_forces()
        stress = reference.get_stress(voigt=False)
        self.assertGreater(np.abs(forces).max(), 0.1)

        primitive.calc = Covmd(spline_dir=self.run.splines)
        # The unshaken lattice: the primitive cell against the cubic one unshaken.
        unshaken = bulk("C", "diamond", a=3.567, cubic=True)
        unshaken.set_cell(unshaken.cell @ strain, scale_atoms=True)
        unshaken.calc = Covmd(spline_dir=self.run.splines)
        self.assertAlmostEqual(primitive.get_potential_energy() / 2, unshaken.get_potential_energy() / 8,
                               delta=1e-12 * abs(energy))
        np.testing.assert_allclose(primitive.get_stress(), unshaken.get_stress(), rtol=0, atol=1e-12)

        rotation = turned.cell.array.T @ np.linalg.inv(cubic.cell.array.T)
        for name, atoms, back in (("turned", turned, rotation), ("left-handed", left, np.eye(3))):
            with self.subTest(name):
                atoms.calc = Covmd(spline_dir=self.run.splines)
                self.assertAlmostEqual(atoms.get_potential_energy() / len(atoms), energy, delta=1e-12 * abs(energy))
                np.testing.assert_allclose(atoms.get_forces(), forces @ back.T, rtol=0, atol=1e-10)
                np.testing.assert_allclose(atoms.get_stress(voigt=False), back @ stress @ back.T, rtol=0, atol=1e-12)

    def test_small_cells_give_the_values_of_explicit_supercells(self):
        primitive = support.shaken(bulk("C", "diamond", a=3.567), 0.05, 12)
        cubic = support.shaken(bulk("C", "diamond", a=3.567, cubic=True), 0.05, 13)
        argon = bulk("Ar", "fcc", a=5.26)
        sheet = graphene(vacuum=6.0)
        sheet.positions[1, 2] += 0.05  # a buckle, so that the stress has a zz part
        cases = [("2-atom primitive diamond", primitive, (4, 4, 4), {}),
                 ("8-atom cubic diamond", cubic, (3, 3, 3), {}),
                 ("1-atom fcc argon", argon, (7, 7, 7), {18: (39.948, 120.0, 3.4)}),
                 ("2-atom graphene, not periodic along c", sheet, (4, 4, 1), {})]
        for name, atoms, copies, lj in cases:
            with self.subTest(name):
                big = atoms.repeat(copies)
                atoms.calc = Covmd(spline_dir=self.run.splines, lj=lj)
                big.calc = Covmd(spline_dir=self.run.splines, lj=lj)
                energy = big.get_potential_energy() / len(big)
                self.assertAlmostEqual(atoms.get_potential_energy() / len(atoms), energy, delta=1e-10 * abs(energy))
                scale = max(np.abs(big.get_forces()).max(), 1e-3)
                np.testing.assert_allclose(atoms.get_forces(), big.get_forces()[:len(atoms)], rtol=0,
                                           atol=1e-10 * scale)
                stress = big.get_stress()
                self.assertGreater(np.abs(stress).max(), 1e-5)
                np.testing.assert_allclose(atoms.get_stress(), stress, rtol=0, atol=1e-10 * np.abs(stress).max())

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


class AseTools(unittest.TestCase):
    """ASE's own tools on cells of every shape, without masks."""

    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def calc(self):
        return Covmd(spline_dir=self.run.splines)

    def test_numerical_stress_matches_and_leaves_the_atoms_as_they_were(self):
        triclinic = bulk("C", "diamond", a=3.60)
        triclinic.set_cell(triclinic.cell @ np.array([[1.02, 0.03, -0.02], [0.01, 0.97, 0.04], [0.0, 0.02, 1.01]]),
                           scale_atoms=True)
        triclinic = support.shaken(triclinic, 0.03, 14)
        sheet = graphene(vacuum=6.0).repeat((2, 2, 1))
        sheet.positions[:, 2] += np.random.default_rng(15).uniform(-0.08, 0.08, len(sheet))
        sheet.cell[0] *= 0.99
        for name, atoms in (("triclinic diamond", triclinic), ("buckled graphene, not periodic along c", sheet)):
            with self.subTest(name):
                atoms.calc = self.calc()
                cell, positions = atoms.cell.array.copy(), atoms.positions.copy()
                numerical = atoms.calc.calculate_numerical_stress(atoms)
                self.assertTrue(np.array_equal(atoms.cell.array, cell))
                self.assertTrue(np.array_equal(atoms.positions, positions))
                stress = atoms.get_stress()
                for k in range(6):
                    self.assertGreater(abs(stress[k]), 1e-5, "%s component %d" % (name, k))
                    self.assertAlmostEqual(numerical[k], stress[k], delta=2e-3 * abs(stress[k]),
                                           msg="%s component %d" % (name, k))
                numerical_forces = atoms.calc.calculate_numerical_forces(atoms)
                self.assertTrue(np.array_equal(atoms.positions, positions))
                np.testing.assert_allclose(numerical_forces, atoms.get_forces(), rtol=0, atol=2e-3)

    def test_cell_filters_without_a_mask_relax_the_cell(self):
        for name, filter_class in (("UnitCellFilter", UnitCellFilter), ("ExpCellFilter", ExpCellFilter)):
            with self.subTest(name):
                atoms = support.shaken(bulk("C", "diamond", a=3.65), 0.02, 16)
                atoms.set_cell(atoms.cell @ np.array([[1.0, 0.02, 0.0], [0.0, 1.0, 0.01], [0.0, 0.0, 1.0]]),
                               scale_atoms=True)
                atoms.calc = self.calc()
                start = np.abs(atoms.get_stress()).max()
                optimizer = BFGS(filter_class(atoms), logfile=io.StringIO())
                self.assertTrue(optimizer.run(fmax=1e-3, steps=200))
                self.assertLess(np.abs(atoms.get_stress()).max(), 1e-3 * start)
                self.assertLess(np.abs(atoms.get_forces()).max(), 1e-3)
                lengths = atoms.cell.cellpar()
                np.testing.assert_allclose(lengths[:3], lengths[0], rtol=1e-3)
                np.testing.assert_allclose(lengths[3:], 60.0, atol=0.1)

    def test_npt_without_a_mask_runs(self):
        atoms = bulk("C", "diamond", a=3.567, cubic=True).repeat(2)
        atoms.calc = self.calc()
        MaxwellBoltzmannDistribution(atoms, temperature_K=300, rng=np.random.default_rng(17))
        dynamics = NPT(atoms, 0.5 * units.fs, temperature_K=300, externalstress=0.0, ttime=25 * units.fs,
                       pfactor=(75 * units.fs) ** 2 * 400 * units.GPa)
        volume = atoms.get_volume()
        dynamics.run(20)
        self.assertFalse(np.allclose(atoms.cell.array, np.diag(np.diag(atoms.cell.array)), atol=1e-8))
        self.assertLess(abs(atoms.get_volume() / volume - 1.0), 0.02)
        self.assertTrue(np.isfinite(atoms.get_potential_energy()))

    def test_a_calculator_can_be_copied_and_pickled(self):
        atoms = support.shaken(bulk("C", "diamond", a=3.567), 0.05, 18)
        atoms.calc = self.calc()
        energy = atoms.get_potential_energy()
        for name, copy_of in (("deepcopy", copy.deepcopy), ("pickle", lambda c: pickle.loads(pickle.dumps(c)))):
            with self.subTest(name):
                twin = atoms.copy()
                twin.calc = copy_of(atoms.calc)
                self.assertEqual(twin.get_potential_energy(), energy)
                atoms.calc.reset()
                self.assertEqual(atoms.get_potential_energy(), energy)
        copied_atoms = copy.deepcopy(atoms)  # the atoms with their calculator
        copied_atoms.calc.reset()
        self.assertEqual(copied_atoms.get_potential_energy(), energy)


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
