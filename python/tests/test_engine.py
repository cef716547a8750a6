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


if __name__ == "__main__":
    unittest.main()
