"""covmd.Engine, the compiled module, on arguments that Python hands over loosely."""
import unittest

import numpy as np

from covmd import Engine, EngineError

import support


class TypeLines(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_atomic_number_must_be_an_integer(self):
        # Two argon atoms 3.8 A apart: 18.5 was taken for argon, nan and 1e10 for whatever the conversion gave.
        positions = np.array([[0.0, 0.0, 0.0], [3.8, 0.0, 0.0]])
        box = np.array([20.0, 20.0, 20.0])
        for z in (18.5, float("nan"), 1e10):
            with self.subTest(z=z):
                with self.assertRaises(EngineError) as caught:
                    Engine([18, 18], positions, box, spline_dir=self.run.splines, lj=[(z, 39.948, 120.0, 3.4)])
                self.assertEqual(str(caught.exception),
                                 "the atomic number %r of a type line is not an integer" % z)
        engine = Engine([18, 18], positions, box, spline_dir=self.run.splines, lj=[(18.0, 39.948, 120.0, 3.4)])
        engine.compute(positions, box)
        self.assertLess(engine.energy, 0.0)


class PositionShapes(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_rows_of_three_or_flat_values_only(self):
        # Four argon atoms: their (3, 4) transpose was read as four rows of wrong numbers.
        rows = np.array([[0.0, 0.0, 0.0], [3.8, 0.0, 0.0], [0.0, 3.8, 0.0], [0.0, 0.0, 3.8]])
        box = np.array([20.0, 20.0, 20.0])
        lj = [(18, 39.948, 120.0, 3.4)]
        engine = Engine([18] * 4, rows, box, spline_dir=self.run.splines, lj=lj)
        engine.compute(rows, box)
        energy = engine.energy
        engine.compute(rows.ravel(), box)
        self.assertEqual(engine.energy, energy)
        for wrong, shape in ((rows.T, "(3, 4)"), (rows.reshape(4, 3, 1), "(4, 3, 1)")):
            with self.subTest(shape=shape):
                message = "positions must have the shape (n, 3), not " + shape
                with self.assertRaises(EngineError) as caught:
                    engine.compute(wrong, box)
                self.assertEqual(str(caught.exception), message)
        del engine
        with self.assertRaises(EngineError) as caught:
            Engine([18] * 4, rows.T, box, spline_dir=self.run.splines, lj=lj)
        self.assertEqual(str(caught.exception), "positions must have the shape (n, 3), not (3, 4)")


class Virial(unittest.TestCase):
    def setUp(self):
        self.run = support.RunDirectory()
        self.addCleanup(self.run.cleanup)

    def test_of_a_molecule_is_the_sum_of_positions_times_forces(self):
        # No image of propane reaches it in its 20 A box, so W[a][b] is the sum over the atoms of
        # r_a F_b (the forces sum to zero: the origin does not matter), and the stress its
        # symmetric part over -V in the order xx, yy, zz, yz, xz, xy.
        propane = support.hydrocarbon()
        box = np.diag(propane.cell).copy()
        engine = Engine(propane.numbers, propane.positions, box, spline_dir=self.run.splines)
        engine.compute(propane.positions, box, stress=True)
        expected = propane.positions.T @ engine.forces
        scale = np.abs(expected).max()
        self.assertGreater(scale, 0.1)
        np.testing.assert_allclose(engine.virial, expected, rtol=0.0, atol=1e-9 * scale)
        w = engine.virial
        symmetric = [w[a, b] + w[b, a] for a, b in ((0, 0), (1, 1), (2, 2), (1, 2), (0, 2), (0, 1))]
        np.testing.assert_allclose(engine.stress, -0.5 * np.array(symmetric) / np.prod(box), rtol=1e-14,
                                   atol=0.0)

if __name__ == "__main__":
    unittest.main()
