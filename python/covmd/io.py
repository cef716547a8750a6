"""coord.d and xmol.d of a covmd run directory as ase.Atoms.

covmd's box is centred on the origin, ASE's cell starts at it: positions read
are shifted by half the box, positions written by minus half of it. A tilted
cell (docs/cell.md: a = (a_x, 0, 0), b = (xy, b_y, 0), c = (xz, yz, c_z); its
box record is the marker 0, the three lengths and the three tilts) is shifted
by half of a + b + c. Velocities
are in A/fs in the files; coord.d's further scaled derivatives (blocks C to E,
in A) and the atom classes (2 fixed, 1 heat bath) ride along in
atoms.arrays["covmd_deriv2"] .. ["covmd_deriv4"] and ["covmd_class"]; class-2
atoms also get an ase FixAtoms constraint. The random generator's record at
the end of a coord.d rides along in atoms.info["covmd_random_state"].
"""
import numpy as np
from ase import Atoms
from ase import units
from ase.constraints import FixAtoms

__all__ = ["read_coord", "write_coord", "read_xmol"]


def _records(path):
    with open(path) as f:
        return f.read().splitlines()


def _numbers(line):
    return [float(t.replace("D", "E").replace("d", "e")) for t in line.replace(",", " ").split()]


def _atoms(title, time, time_step, box, numbers, r, tilt=None):
    if tilt is None:
        cell = np.diag(box)
        centre = np.asarray(box) / 2.0
    else:
        cell = _tilted_cell(box, tilt)
        centre = cell.sum(axis=0) / 2.0
    atoms = Atoms(numbers=numbers, positions=np.asarray(r) + centre, cell=cell, pbc=True)
    atoms.info.update(title=title.rstrip(), time=time, time_step=time_step)
    return atoms


def _tilted_cell(box, tilt):
    return np.array([[box[0], 0.0, 0.0], [tilt[0], box[1], 0.0], [tilt[1], tilt[2], box[2]]])


def _box_record(lines, start):
    """The box record at line `start`: (box, tilt or None, the line after it)."""
    values = _numbers(lines[start])
    if not values or values[0] != 0.0:
        return values[:3], None, start + 1
    k = start + 1
    while len(values) < 7:
        if k >= len(lines):
            raise ValueError("the box record of a tilted cell ends early")
        values += _numbers(lines[k])
        k += 1
    return values[1:4], values[4:7], k


def _block(lines, start, n, width, what):
    """n records keyed by atom number (in any order): an (n, width) array."""
    out = np.zeros((n, width))
    seen = np.zeros(n, dtype=bool)
    for k in range(n):
        values = _numbers(lines[start + k])
        i = int(values[0])
        if not 1 <= i <= n or seen[i - 1] or len(values) < width + 1:
            raise ValueError("%s, record %d: bad atom record %r" % (what, start + k + 1, lines[start + k]))
        seen[i - 1] = True
        out[i - 1] = values[1:width + 1]
    return out


def read_coord(path):
    """The configuration of a coord.d, with velocities, classes and derivatives."""
    lines = _records(path)
    n = int(_numbers(lines[1])[0])
    time, time_step = _numbers(lines[2])[:2]
    box, tilt, first = _box_record(lines, 3)
    a = _block(lines, first, n, 5, "block A")
    atoms = _atoms(lines[0][:40], time, time_step, box, a[:, 0].astype(int), a[:, 1:4], tilt)
    classes = a[:, 4].astype(int)
    atoms.arrays["covmd_class"] = classes
    velocities = _block(lines, first + n, n, 3, "block B")
    atoms.set_velocities(velocities / units.fs)
    for k, name in enumerate(("covmd_deriv2", "covmd_deriv3", "covmd_deriv4")):
        atoms.arrays[name] = _block(lines, first + (k + 2) * n, n, 3, "block " + "CDE"[k])
    state = _random_state(lines[first + 5 * n:])
    if state is not None:
        atoms.info["covmd_random_state"] = state
    fixed = np.flatnonzero(classes == 2)
    if len(fixed):
        atoms.set_constraint(FixAtoms(indices=fixed))
    return atoms


def _random_state(lines):
    """The optional record after block E: the random generator's four integers.

    What follows it (the exact record of a checkpoint) is not read."""
    values = []
    for line in lines:
        for token in line.replace(",", " ").split():
            try:
                values.extend(_numbers(token))
            except ValueError:
                return None
            if len(values) == 4:
                return tuple(int(v) for v in values) if all(v.is_integer() for v in values) else None
    return None


def read_xmol(path):
    """Every snapshot of an xmol.d, in order."""
    lines = _records(path)
    while lines and not lines[-1].strip():
        lines.pop()
    frames = []
    k = 0
    while k < len(lines):
        if k + 4 > len(lines):
            raise ValueError("%s: snapshot at line %d ends early" % (path, k + 1))
        n = int(_numbers(lines[k + 1])[0])
        time, time_step = _numbers(lines[k + 2])[:2]
        box, tilt, first = _box_record(lines, k + 3)
        body = np.array([_numbers(line)[:5] for line in lines[first:first + n]]).reshape(-1, 5)
        if len(body) != n:
            raise ValueError("%s: snapshot at line %d ends early" % (path, k + 1))
        frames.append(_atoms(lines[k][:40], time, time_step, box, body[:, 1].astype(int), body[:, 2:5], tilt))
        k = first + n
    return frames


def _e(value):
    """Fortran E20.11: 0.ddddddddddd E+xx, right-justified."""
    if value == 0.0:
        text = "0.00000000000E+00"
    else:
        mantissa, exponent = ("%.10e" % abs(value)).split("e")
        digits = mantissa.replace(".", "")
        e = int(exponent) + 1
        text = "0.%sE%s%02d" % (digits, "-" if e < 0 else "+", abs(e)) if abs(e) < 100 else \
            "0.%s%s%d" % (digits, "-" if e < 0 else "+", abs(e))
        if value < 0:
            text = "-" + text
    return text.rjust(20)


def _class_field(atom_class):
    """Three columns, as the program writes it; a wider class keeps one blank before it, apart from z."""
    text = "%d" % atom_class
    return text.rjust(3) if len(text) < 3 else " " + text


def write_coord(path, atoms, time_step=None, title=None, time=None):
    """Writes `atoms` as a coord.d; time_step in fs (the scaled derivatives refer to it).

    The cell must be orthorhombic (its lengths are the box) or in covmd's
    tilted form: a along x, b in the xy plane, c with a positive z component
    (written with its tilts, docs/cell.md). Classes come from
    atoms.arrays["covmd_class"] when present, else 2 for atoms under FixAtoms
    and 0 for the rest; blocks C to E from the covmd_deriv arrays, else zero.
    Title, time and time step default to atoms.info's, as read_coord sets
    them (else the chemical formula, 0 and 0.2 fs), so that a file read and
    written again keeps the time step its derivatives are scaled with."""
    cell = np.array(atoms.cell)
    box = np.diag(cell).copy()
    tolerance = 1e-10 * max(1.0, np.abs(cell).max())
    tilted = np.any(np.abs(cell - np.diag(box)) > tolerance)
    if tilted and np.any(np.abs(cell[np.triu_indices(3, 1)]) > tolerance) or not np.all(box > 0):
        raise ValueError("covmd needs an orthorhombic cell with positive lengths, or a cell with a along x, "
                         "b in the xy plane and c with a positive z component; got\n%s" % cell)
    n = len(atoms)
    if title is None:
        title = atoms.info.get("title", atoms.get_chemical_formula())
    if "\n" in title or "\r" in title:
        raise ValueError("the title of a coord.d is its first line: %r has a line break" % title)
    if time is None:
        time = atoms.info.get("time", 0.0)
    if time_step is None:
        time_step = atoms.info.get("time_step", 0.2)
    classes = atoms.arrays.get("covmd_class")
    if classes is None:
        classes = np.zeros(n, dtype=int)
        for constraint in atoms.constraints:
            if isinstance(constraint, FixAtoms):
                classes[constraint.index] = 2
    periodic = np.asarray(atoms.pbc, dtype=bool)
    if tilted:
        tilt = np.array([cell[1, 0], cell[2, 0], cell[2, 1]])
        lower = _tilted_cell(box, tilt)
        s = (atoms.positions - lower.sum(axis=0) / 2.0) @ np.linalg.inv(lower)
        s[:, periodic] -= np.floor(s[:, periodic] + 0.5)
        r = s @ lower
        box_lines = [_e(0.0) + "".join(_e(x) for x in box), "".join(_e(x) for x in tilt)]
    else:
        r = atoms.positions - box / 2.0
        r[:, periodic] -= box[periodic] * np.floor(r[:, periodic] / box[periodic] + 0.5)
        box_lines = ["".join(_e(x) for x in box)]
    velocities = atoms.get_velocities() * units.fs
    lines = [("%-40s" % title)[:40], "%6d%6d%6d%6d" % (n, 0, 0, 0), _e(time) + _e(time_step)] + box_lines
    for i in range(n):
        lines.append("%5d%5d" % (i + 1, atoms.numbers[i]) + "".join(_e(x) for x in r[i]) + _class_field(classes[i]))
    blocks = [velocities] + [atoms.arrays.get(name, np.zeros((n, 3)))
                             for name in ("covmd_deriv2", "covmd_deriv3", "covmd_deriv4")]
    for block in blocks:
        for i in range(n):
            lines.append("%5d" % (i + 1) + "".join(_e(x) for x in block[i]))
    state = atoms.info.get("covmd_random_state")
    if state is not None:
        lines.append("".join("%15d" % int(w) for w in state))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
