"""Starting geometries of the reference species, for the DFT optimisation.

A species starts from a G2 geometry that ASE ships (ase.collections.g2) and is
changed by two operations: a hydrogen taken away (a radical) or a hydrogen
replaced by a methyl group; rings that G2 lacks start from a carbon skeleton
with hydrogens placed on every carbon. The optimiser does the rest, so a start
only has to be near the right minimum: bond lengths about right, no atoms
clashing, the symmetry of the minimum not broken or imposed by accident.
"""

import math

import numpy as np
from ase import Atoms
from ase.collections import g2

CC = 1.52  # A, single bond
CC_AROMATIC = 1.40
CH = 1.09
BOND_CUTOFF = 1.75  # A, C-C and C-H closer than this are bonded


def g2_molecule(name):
    return g2[name].copy()


def neighbours(atoms, i):
    d = atoms.get_distances(i, range(len(atoms)))
    return [j for j in range(len(atoms)) if j != i and d[j] < (BOND_CUTOFF if atoms[j].symbol == "C" else 1.25)]


def hydrogens_on(atoms, c):
    return [j for j in neighbours(atoms, c) if atoms[j].symbol == "H"]


def _unit(v):
    return v / np.linalg.norm(v)


def _perpendicular(a, hint=None):
    """A unit vector perpendicular to a, in the plane of a and hint when one is given."""
    if hint is not None:
        p = hint - np.dot(hint, a) * a
        if np.linalg.norm(p) > 1e-6:
            return _unit(p)
    trial = np.array([1.0, 0.0, 0.0]) if abs(a[0]) < 0.9 else np.array([0.0, 1.0, 0.0])
    return _unit(np.cross(a, trial))


def hydrogen_positions(centre, bonded, count, planar=False, hint=None):
    """Positions of `count` hydrogens on a carbon at `centre` bonded to the atoms at `bonded`.
    Tetrahedral unless `planar` (a trigonal carbon, whose plane `hint` orients)."""
    units = [_unit(b - centre) for b in bonded]
    if units:
        axis = -np.sum(units, axis=0)
        axis = _unit(axis) if np.linalg.norm(axis) > 1e-6 else _perpendicular(units[0])
    else:
        axis = np.array([0.0, 0.0, 1.0])
    if count == 1:
        return [centre + CH * axis]
    if count == 2 and len(units) == 2:
        normal = _unit(np.cross(units[0], units[1]))
        half = math.radians(109.47 / 2)
        return [centre + CH * (math.cos(half) * axis + s * math.sin(half) * normal) for s in (1, -1)]
    if count == 2:  # a terminal carbon with one neighbour
        u = _perpendicular(axis, hint)
        half = math.radians(60.0 if planar else 54.7)
        return [centre + CH * (math.cos(half) * axis + s * math.sin(half) * u) for s in (1, -1)]
    # three hydrogens on a carbon with one neighbour, staggered against `hint`
    u = _perpendicular(axis, hint)
    v = np.cross(axis, u)
    tilt = math.radians(180.0 - 109.47)
    out = []
    for k in range(3):
        phi = math.pi + 2 * math.pi * k / 3
        out.append(centre + CH * (math.cos(tilt) * axis + math.sin(tilt) * (math.cos(phi) * u + math.sin(phi) * v)))
    return out


def remove_hydrogen(atoms, h):
    out = atoms.copy()
    del out[h]
    return out


def methylate(atoms, h):
    """Replaces hydrogen `h` by a methyl group, its hydrogens staggered."""
    (c,) = [j for j in neighbours(atoms, h) if atoms[j].symbol == "C"]
    rc = atoms.positions[c]
    bond = _unit(atoms.positions[h] - rc)
    new_c = rc + CC * bond
    others = [j for j in neighbours(atoms, c) if j != h]
    hint = atoms.positions[others[0]] - rc if others else None
    hs = hydrogen_positions(new_c, [rc], 3, hint=hint)
    out = atoms.copy()
    out.positions[h] = new_c
    out.symbols[h] = "C"
    return out + Atoms("H3", positions=hs)


def from_skeleton(carbons, hydrogens, planar=()):
    """A molecule from carbon positions and the number of hydrogens on each carbon;
    carbons listed in `planar` are trigonal."""
    carbons = np.array(carbons, dtype=float)
    skeleton = Atoms("C" * len(carbons), positions=carbons)
    hs = []
    for i, count in enumerate(hydrogens):
        if count == 0:
            continue
        bonded = [carbons[j] for j in neighbours(skeleton, i)]
        hint = None
        if len(bonded) == 1:  # orient a terminal group by its neighbour's neighbours
            j = neighbours(skeleton, i)[0]
            further = [carbons[k] for k in neighbours(skeleton, j) if k != i]
            hint = further[0] - carbons[j] if further else None
        hs.extend(hydrogen_positions(carbons[i], bonded, count, planar=i in planar, hint=hint))
    return skeleton + Atoms("H" * len(hs), positions=hs)


def ring(n, bond=CC, pucker=0.0):
    """n carbons on a regular polygon in the xy plane, every other one lifted by +-pucker."""
    radius = bond / (2 * math.sin(math.pi / n))
    return [(radius * math.cos(2 * math.pi * k / n), radius * math.sin(2 * math.pi * k / n),
             pucker * (1 if k % 2 == 0 else -1) if n % 2 == 0 else (pucker if k == 0 else 0.0))
            for k in range(n)]


def naphthalene():
    """Two fused hexagons with the shared bond on the y axis."""
    d = CC_AROMATIC
    h = d * math.sqrt(3) / 2
    carbons = [(0, d / 2, 0), (0, -d / 2, 0),
               (h, d, 0), (2 * h, d / 2, 0), (2 * h, -d / 2, 0), (h, -d, 0),
               (-h, d, 0), (-2 * h, d / 2, 0), (-2 * h, -d / 2, 0), (-h, -d, 0)]
    return from_skeleton(carbons, [0, 0, 1, 1, 1, 1, 1, 1, 1, 1], planar=range(10))


def biphenyl(twist_deg=40.0):
    """Two benzene rings joined at a 1.49 A bond along x, turned against each other."""
    d = CC_AROMATIC
    first = [(d * math.cos(math.pi * k / 3), d * math.sin(math.pi * k / 3), 0.0) for k in range(6)]
    t = math.radians(twist_deg)
    second = []
    for k in range(6):
        x, y = -d * math.cos(math.pi * k / 3), d * math.sin(math.pi * k / 3)
        second.append((x + 2 * d + 1.49, y * math.cos(t), y * math.sin(t)))
    carbons = first + second
    return from_skeleton(carbons, [0, 1, 1, 1, 1, 1] + [0, 1, 1, 1, 1, 1], planar=range(12))


def closest_hydrogen(atoms, c, direction=None):
    """A hydrogen on carbon c; with `direction`, the one pointing most along it."""
    hs = hydrogens_on(atoms, c)
    if direction is None:
        return hs[0]
    return max(hs, key=lambda h: np.dot(atoms.positions[h] - atoms.positions[c], direction))


def carbons_by_hydrogens(atoms, count):
    """Indices of the carbons that carry `count` hydrogens."""
    return [i for i, a in enumerate(atoms) if a.symbol == "C" and len(hydrogens_on(atoms, i)) == count]
