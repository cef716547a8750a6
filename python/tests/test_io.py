"""coord.d and xmol.d through covmd.io, read back from the program's own runs."""
import unittest

import numpy as np
from ase import units
from ase.constraints import FixAtoms

import covmd.io
from covmd.ase import Covmd

import support


class Files(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_coord_round_trip_through_the_program(self):
        atoms = support.shaken(support.diamond(), 0.05, 13)
        atoms.positions[0] += (20.0, -15.0, 0.0)  # outside the cell: written folded
        velocities = np.random.default_rng(14).normal(0.0, 0.01, (len(atoms), 3))  # A/fs
        atoms.set_velocities(velocities / units.fs)
        atoms.set_constraint(FixAtoms(indices=[3, 5]))
        self.run.execute(atoms, steps=0, time_step=0.4)

        back = covmd.io.read_coord(self.run.path("coord.d"))
        self.assertEqual(back.info["time_step"], 0.4)
        np.testing.assert_array_equal(back.numbers, atoms.numbers)
        np.testing.assert_allclose(np.array(back.cell), np.array(atoms.cell), atol=1e-10)
        wrapped = atoms.copy()
        wrapped.wrap()
        np.testing.assert_allclose(back.positions, wrapped.positions, atol=1e-9)
        np.testing.assert_allclose(back.get_velocities() * units.fs, velocities, atol=1e-12)
        self.assertEqual(list(np.flatnonzero(back.arrays["covmd_class"] == 2)), [3, 5])
        self.assertEqual(list(back.constraints[0].index), [3, 5])
        # The program filled block C with its start-up accelerations.
        self.assertGreater(np.abs(back.arrays["covmd_deriv2"]).max(), 0.0)
        # Written again, the file is the program's to the byte: time step and random generator record included.
        covmd.io.write_coord(self.run.path("again.d"), back)
        with open(self.run.path("coord.d")) as program, open(self.run.path("again.d")) as again:
            self.assertEqual(again.read(), program.read())

    def test_tilted_cell_through_the_program(self):
        # A sheared diamond in covmd's tilted form; one atom a + b - c outside the cell.
        atoms = support.shaken(support.diamond(), 0.05, 16)
        shear = np.array([[1.0, 0.0, 0.0], [0.15, 1.0, 0.0], [-0.1, 0.12, 1.0]])  # rows: a, b, c mixed
        atoms.set_cell(shear @ np.array(atoms.cell), scale_atoms=True)
        atoms.positions[0] += atoms.cell[0] + atoms.cell[1] - atoms.cell[2]
        atoms.set_velocities(np.random.default_rng(17).normal(0.0, 0.01, (len(atoms), 3)) / units.fs)
        energy, forces = self.run.energy_and_forces(atoms)
        atoms.calc = Covmd(spline_dir=self.run.splines)
        self.assertAlmostEqual(energy / len(atoms), atoms.get_potential_energy() / len(atoms), delta=1e-8)
        np.testing.assert_allclose(forces, atoms.get_forces(), atol=1e-8)

        back = covmd.io.read_coord(self.run.path("coord.d"))
        with open(self.run.path("coord.d")) as f:
            self.assertEqual(f.read().splitlines()[3].split()[0], "0.00000000000E+00")
        np.testing.assert_allclose(np.array(back.cell), np.array(atoms.cell), atol=1e-10)
        wrapped = atoms.copy()
        wrapped.wrap()
        np.testing.assert_allclose(back.positions, wrapped.positions, atol=1e-9)
        covmd.io.write_coord(self.run.path("again.d"), back)
        with open(self.run.path("coord.d")) as program, open(self.run.path("again.d")) as again:
            self.assertEqual(again.read(), program.read())

        self.run.execute(back, steps=4, snapshot=2, time_step=0.2)
        frames = covmd.io.read_xmol(self.run.path("xmol.d"))
        self.assertEqual(len(frames), 2)
        np.testing.assert_allclose(np.array(frames[-1].cell), np.array(atoms.cell), atol=1e-10)
        np.testing.assert_allclose(frames[-1].positions, covmd.io.read_coord(self.run.path("coord.d")).positions,
                                   atol=1e-9)

    def test_wide_classes_reach_the_program(self):
        # A class of three characters once ran into z, and the program refused the file.
        atoms = support.diamond()
        classes = np.zeros(len(atoms), dtype=int)
        classes[:3] = (100, -10, 99)
        atoms.arrays["covmd_class"] = classes
        self.run.execute(atoms, steps=0)
        back = covmd.io.read_coord(self.run.path("coord.d"))
        np.testing.assert_array_equal(back.arrays["covmd_class"], classes)
        np.testing.assert_allclose(back.positions, atoms.positions, atol=1e-9)

    def test_a_checkpoint_reads_as_its_configuration(self):
        # A checkpoint carries the exact record after the generator state.
        atoms = support.shaken(support.diamond(), 0.05, 15)
        self.run.execute(atoms, steps=0)
        plain = covmd.io.read_coord(self.run.path("coord.d"))
        with open(self.run.path("coord.d")) as f:
            text = f.read()
        with open(self.run.path("checkpoint.d"), "w") as f:
            f.write(text + "exact values of this configuration:\n 0 1 2 3 4 5 6 7 8 9\n")
        back = covmd.io.read_coord(self.run.path("checkpoint.d"))
        np.testing.assert_array_equal(back.positions, plain.positions)
        self.assertEqual(back.info["covmd_random_state"], plain.info["covmd_random_state"])

    def test_title_with_a_line_break_is_refused(self):
        # The program would read the title's second line as the atom count.
        atoms = support.diamond()
        with self.assertRaisesRegex(ValueError, "line break"):
            covmd.io.write_coord(self.run.path("coord.d"), atoms, title="first\nsecond")

    def test_xmol_snapshots(self):
        atoms = support.shaken(support.diamond(), 0.05, 15)
        self.run.execute(atoms, steps=4, snapshot=2, time_step=0.5)
        frames = covmd.io.read_xmol(self.run.path("xmol.d"))
        final = covmd.io.read_coord(self.run.path("coord.d"))
        self.assertEqual([f.info["time"] for f in frames], [1.0, 2.0])
        for f in frames:
            np.testing.assert_array_equal(f.numbers, atoms.numbers)
        np.testing.assert_allclose(frames[-1].positions, final.positions, atol=1e-9)
        self.assertGreater(np.abs(frames[0].positions - atoms.positions).max(), 1e-4)


if __name__ == "__main__":
    unittest.main()
