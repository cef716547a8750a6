"""covmd as an ASE calculator.

ASE cells start at the origin, covmd's box is centred on it: positions are
shifted by half the box, never distorted. Only orthorhombic cells (a along x,
b along y, c along z) map onto covmd's box. A direction that is not periodic
gets a box long enough that no atom meets an image across it.

The engine is one per process. Several Covmd calculators may exist: the one
that computes takes the engine over (setting its system up again), so
alternating between calculators works but costs a set-up per switch.
"""
import weakref

import numpy as np
from ase.calculators.calculator import (
    Calculator,
    CalculatorError,
    PropertyNotImplementedError,
    all_changes,
)

from . import Engine, EngineError, default_spline_dir

# The calculator whose system the engine holds.
_holder = None

# Room (A) between the atoms and the box faces of a direction that is not
# periodic, beyond the longest interaction range: list radius plus skin.
_vacuum_margin = 2.0


def _take_engine(calc):
    global _holder
    previous = _holder() if _holder is not None else None
    if previous is not None and previous is not calc:
        previous.release()
    _holder = weakref.ref(calc)


class Covmd(Calculator):
    """covmd's bond-order (with Si/Ge and Lennard-Jones terms) or tight-binding model.

    Parameters
    ----------
    model : "bond-order" or "tight-binding"
    spline_dir : directory of the five spline files (default: the repository's md/Spline)
    lj : {atomic_number: (mass_amu, epsilon_K, sigma_A)}, the type lines of input.d
    skin : neighbour-list skin in A
    """

    implemented_properties = ["energy", "free_energy", "forces", "energies", "stress"]
    default_parameters = {"model": "bond-order", "spline_dir": None, "lj": {}, "skin": 0.3}
    nolabel = True

    def __init__(self, **kwargs):
        self._engine = None
        self._numbers = None  # atomic numbers of the engine's system
        self._open = None  # (box, shift) per direction as last placed
        Calculator.__init__(self, **kwargs)

    def set(self, **kwargs):
        changed = Calculator.set(self, **kwargs)
        if changed:
            self.release()
        return changed

    def release(self):
        """Gives the engine up; the next calculation sets the system up again."""
        self._engine = None
        self._numbers = None

    # --- geometry -------------------------------------------------------

    def _range(self):
        sigmas = [float(v[2]) for v in self.parameters.lj.values()]
        bond_order = 4.0  # beyond the longest bond-order cut-off (Si/Ge)
        return max([bond_order] + [2.5 * s for s in sigmas]) + float(self.parameters.skin)

    def _place(self, atoms):
        """Box lengths and the shift from ASE's frame to covmd's for these atoms.

        Periodic directions take the cell length and half of it. A direction
        that is not periodic keeps the box and shift it was given last while
        the atoms stay clear of its faces by the interaction range, so that
        the neighbour lists survive; else both are chosen afresh."""
        if len(atoms) == 0:
            raise CalculatorError("the system has no atoms")
        cell = np.array(atoms.cell)
        lengths = np.diag(cell).copy()
        if np.any(np.abs(cell - np.diag(lengths)) > 1e-10 * max(1.0, np.abs(cell).max())):
            raise CalculatorError(
                "covmd needs an orthorhombic cell with a along x, b along y and c along z; got\n%s" % cell)
        r = atoms.positions
        box = np.zeros(3)
        shift = np.zeros(3)
        reach = self._range()
        for c in range(3):
            if atoms.pbc[c]:
                if not lengths[c] > 0.0:
                    raise CalculatorError("periodic direction %s has no cell length" % "xyz"[c])
                box[c], shift[c] = lengths[c], lengths[c] / 2.0
                continue
            low, high = r[:, c].min(), r[:, c].max()
            if self._open is not None:
                old_box, old_shift = self._open[c]
                if low - old_shift >= reach - old_box / 2.0 and high - old_shift <= old_box / 2.0 - reach:
                    box[c], shift[c] = old_box, old_shift
                    continue
            box[c] = (high - low) + 2.0 * (reach + _vacuum_margin)
            shift[c] = (low + high) / 2.0
        self._open = [(box[c], shift[c]) for c in range(3)]
        return box, shift

    # --- calculation ----------------------------------------------------

    def _set_up(self, atoms, box, shift):
        p = self.parameters
        spline_dir = p.spline_dir if p.spline_dir is not None else default_spline_dir()
        lj = [(int(z), float(v[0]), float(v[1]), float(v[2])) for z, v in p.lj.items()]
        self.release()
        _take_engine(self)
        self._engine = Engine(atoms.numbers.tolist(), atoms.positions - shift, box, model=p.model,
                              spline_dir=str(spline_dir), lj=lj, skin=float(p.skin))
        self._numbers = atoms.numbers.copy()

    def calculate(self, atoms=None, properties=("energy",), system_changes=all_changes):
        Calculator.calculate(self, atoms, properties, system_changes)
        atoms = self.atoms
        tight_binding = self.parameters.model == "tight-binding"
        if tight_binding and "stress" in properties:
            raise PropertyNotImplementedError("stress is not implemented for the tight-binding model")
        if tight_binding and "energies" in properties:
            raise PropertyNotImplementedError("per-atom energies are not implemented for the tight-binding model")
        try:
            box, shift = self._place(atoms)
            holder = _holder() if _holder is not None else None
            same_atoms = self._numbers is not None and np.array_equal(self._numbers, atoms.numbers)
            if self._engine is None or holder is not self or not same_atoms:
                self._set_up(atoms, box, shift)
            # No local name for the engine: the traceback of an error keeps
            # this frame alive, and an engine held there could not be released.
            self._engine.compute(atoms.positions - shift, box, stress="stress" in properties)
        except EngineError as error:
            self.release()
            raise CalculatorError(str(error)) from None
        engine = self._engine
        energy = engine.energy
        self.results = {"energy": energy, "free_energy": energy, "forces": engine.forces}
        if not tight_binding:
            self.results["energies"] = engine.energies
        if "stress" in properties:
            self.results["stress"] = engine.stress
