"""covmd as an ASE calculator.

Any ASE cell is taken. An orthorhombic cell (a along x, b along y, c along z)
is covmd's box as it is: positions are shifted by half the box, never
distorted. Any other cell is turned by an orthogonal map Q (a rotation, or a
rotation and a reflection for a left-handed cell) into covmd's frame, where a
lies along x, b in the xy plane and c has a positive z component; forces and
the stress are turned back. The model's energy does not change under Q, so
the results are those of the cell as given. A cell of any size works: the
engine repeats one that is thinner than the interaction range.

A direction that is not periodic gets, in place of its cell vector, a vector
perpendicular to the periodic ones and long enough that no atom meets an
image across it. The stress is -W / V with W the virial of the system and V
the volume of the ASE cell (the padded cell's when that volume is 0): along a
direction that is not periodic it is the strain derivative of the energy
when the positions are stretched with that cell vector, as ASE's numerical
stress stretches them; a vacuum length in the cell only scales it.

The engine is one per process. Several Covmd calculators may exist: the one
that computes takes the engine over (setting its system up again), so
alternating between calculators works but costs a set-up per switch. A
calculator can be copied and pickled; the copy sets its engine up when it
first computes.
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
        self._open_general = None  # {direction: (length, normal, centre)} of a cell that is not orthorhombic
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
        """Box lengths and the shift from ASE's frame to covmd's for an
        orthorhombic cell, or None for any other.

        Periodic directions take the cell length and half of it. A direction
        that is not periodic keeps the box and shift it was given last while
        the atoms stay clear of its faces by the interaction range, so that
        the neighbour lists survive; else both are chosen afresh."""
        if len(atoms) == 0:
            raise CalculatorError("the system has no atoms")
        cell = np.array(atoms.cell)
        lengths = np.diag(cell).copy()
        periodic = np.array(atoms.pbc, dtype=bool)
        # Off-diagonal entries, and the rows of periodic directions, decide.
        off = cell - np.diag(lengths)
        if np.any(off[periodic] != 0.0) or np.any(off[:, periodic] != 0.0):
            return None
        if np.any(periodic & ~(lengths > 0.0)):
            return None
        r = atoms.positions
        box = np.zeros(3)
        shift = np.zeros(3)
        reach = self._range()
        for c in range(3):
            if periodic[c]:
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

    def _frame(self, atoms):
        """The map into covmd's frame for any cell.

        Returns (q, box, tilt, shift): covmd's positions are
        (positions - shift) @ q, its cell is a = (box_x, 0, 0),
        b = (xy, box_y, 0), c = (xz, yz, box_z) with tilt = (xy, xz, yz)."""
        cell = np.array(atoms.cell, dtype=float)
        periodic = np.array(atoms.pbc, dtype=bool)
        r = atoms.positions
        vectors = [cell[c] for c in range(3) if periodic[c]]
        for c in range(3):
            if periodic[c] and not np.linalg.norm(cell[c]) > 0.0:
                raise CalculatorError("periodic direction %s has no cell vector" % "abc"[c])
        if len(vectors) == 3 and not abs(np.linalg.det(cell)) > 1e-12 * np.prod(np.linalg.norm(cell, axis=1)):
            raise CalculatorError("the cell vectors are linearly dependent:\n%s" % cell)
        # Unit vectors perpendicular to the periodic ones for the other directions:
        # from the given cell vector where it has a perpendicular part, else an axis.
        basis = list(np.linalg.qr(np.array(vectors).T)[0].T) if vectors else []
        normals = {}
        for c in range(3):
            if periodic[c]:
                continue
            for trial in [cell[c], np.eye(3)[c], np.eye(3)[0], np.eye(3)[1], np.eye(3)[2]]:
                v = np.array(trial, dtype=float)
                for e in basis:
                    v = v - np.dot(v, e) * e
                if np.linalg.norm(v) > 1e-6 * max(1.0, np.linalg.norm(trial)):
                    break
            n = v / np.linalg.norm(v)
            basis.append(n)
            normals[c] = n
        reach = self._range()
        shift = np.zeros(3)
        full = cell.copy()
        opened = {}
        for c, n in normals.items():
            along = r @ n
            low, high = along.min(), along.max()
            length = (high - low) + 2.0 * (reach + _vacuum_margin)
            kept = self._open_general.get(c) if self._open_general else None
            if kept is not None and np.array_equal(kept[1], n) and \
                    low - kept[2] >= reach - kept[0] / 2.0 and high - kept[2] <= kept[0] / 2.0 - reach:
                length, centre = kept[0], kept[2]
            else:
                centre = (low + high) / 2.0
            opened[c] = (length, n, centre)
            full[c] = length * n
            shift += centre * n
        self._open_general = opened
        # Gram-Schmidt on a, b, c: the columns of q are covmd's x, y, z axes
        # in ASE's frame; z follows c, so a left-handed cell is reflected.
        e1 = full[0] / np.linalg.norm(full[0])
        b = full[1] - np.dot(full[1], e1) * e1
        e2 = b / np.linalg.norm(b)
        e3 = np.cross(e1, e2)
        if np.dot(full[2], e3) < 0.0:
            e3 = -e3
        q = np.column_stack([e1, e2, e3])
        h = full @ q
        box = np.array([h[0, 0], h[1, 1], h[2, 2]])
        tilt = np.array([h[1, 0], h[2, 0], h[2, 1]])
        return q, box, tilt, shift

    # --- calculation ----------------------------------------------------

    def _set_up(self, atoms, positions, box, tilt):
        p = self.parameters
        spline_dir = p.spline_dir if p.spline_dir is not None else default_spline_dir()
        lj = [(int(z), float(v[0]), float(v[1]), float(v[2])) for z, v in p.lj.items()]
        self.release()
        _take_engine(self)
        self._engine = Engine(atoms.numbers.tolist(), positions, box, model=p.model,
                              spline_dir=str(spline_dir), lj=lj, skin=float(p.skin), tilt=tilt)
        self._numbers = atoms.numbers.copy()

    def calculate(self, atoms=None, properties=("energy",), system_changes=all_changes):
        Calculator.calculate(self, atoms, properties, system_changes)
        atoms = self.atoms
        tight_binding = self.parameters.model == "tight-binding"
        if tight_binding and "stress" in properties:
            raise PropertyNotImplementedError("stress is not implemented for the tight-binding model")
        if tight_binding and "energies" in properties:
            raise PropertyNotImplementedError("per-atom energies are not implemented for the tight-binding model")
        placed = self._place(atoms)
        if placed is not None:
            box, shift = placed
            q, tilt = None, np.zeros(3)
            positions = atoms.positions - shift
        else:
            q, box, tilt, shift = self._frame(atoms)
            positions = (atoms.positions - shift) @ q
        try:
            holder = _holder() if _holder is not None else None
            same_atoms = self._numbers is not None and np.array_equal(self._numbers, atoms.numbers)
            if self._engine is None or holder is not self or not same_atoms:
                self._set_up(atoms, positions, box, tilt)
            # No local name for the engine: the traceback of an error keeps
            # this frame alive, and an engine held there could not be released.
            self._engine.compute(positions, box, stress="stress" in properties, tilt=tilt)
        except EngineError as error:
            self.release()
            raise CalculatorError(str(error)) from None
        engine = self._engine
        energy = engine.energy
        forces = engine.forces if q is None else engine.forces @ q.T
        self.results = {"energy": energy, "free_energy": energy, "forces": forces}
        if not tight_binding:
            self.results["energies"] = engine.energies
        if "stress" in properties:
            if q is None and np.all(atoms.pbc):
                self.results["stress"] = engine.stress
            else:
                w = engine.virial
                if q is not None:
                    w = q @ w @ q.T
                w = (w + w.T) / 2.0
                volume = abs(np.linalg.det(np.array(atoms.cell)))
                if not volume > 0.0:
                    volume = box.prod()
                s = -w / volume
                self.results["stress"] = np.array([s[0, 0], s[1, 1], s[2, 2], s[1, 2], s[0, 2], s[0, 1]])

    # --- numerical derivatives ------------------------------------------

    def calculate_numerical_stress(self, atoms, d=1e-3, voigt=True):
        """ASE's central differences with a step the pair tables resolve
        (they are tabulated on a 2e-4 A grid); the cell and positions of
        `atoms` come back exactly as they were, also after an error."""
        cell = atoms.cell.copy()
        positions = atoms.positions.copy()
        try:
            return Calculator.calculate_numerical_stress(self, atoms, d=d, voigt=voigt)
        finally:
            atoms.set_cell(cell, scale_atoms=False)
            atoms.positions = positions

    def calculate_numerical_forces(self, atoms, d=1e-3):
        """ASE's central differences with a step the pair tables resolve."""
        positions = atoms.positions.copy()
        try:
            return Calculator.calculate_numerical_forces(self, atoms, d=d)
        finally:
            atoms.positions = positions

    # --- copies -----------------------------------------------------------

    def __getstate__(self):
        # The engine is process state: a copy or an unpickled calculator sets
        # its own up when it first computes.
        state = self.__dict__.copy()
        state["_engine"] = None
        state["_numbers"] = None
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
