"""Test structures beside the G2 molecules: the carbon crystals whose energies
the fitted set must keep, and ethylene twisted about its C=C axis."""

import math

import numpy as np

DIAMOND_A = 3.566  # A
GRAPHENE_BOND = 1.4204  # A
# Energies per atom (eV) that the carbon crystals have with the uncorrected model.
DIAMOND_ENERGY = -7.370
GRAPHENE_ENERGY = -7.395


def diamond(cells=2):
    """A cubic diamond crystal of cells^3 conventional cells: symbols, positions, box."""
    basis = [(0, 0, 0), (0, 2, 2), (2, 0, 2), (2, 2, 0), (1, 1, 1), (1, 3, 3), (3, 1, 3), (3, 3, 1)]
    positions = [(np.array(b) / 4.0 + (i, j, k)) * DIAMOND_A
                 for i in range(cells) for j in range(cells) for k in range(cells) for b in basis]
    box = [cells * DIAMOND_A] * 3
    return ["C"] * len(positions), np.array(positions) - np.array(box) / 2, box


def graphene(cells=(2, 2), vacuum=20.0):
    """A flat graphene sheet of rectangular 4-atom cells (3d x sqrt(3) d): symbols, positions, box."""
    d = GRAPHENE_BOND
    h = math.sqrt(3.0) * d
    basis = [(0, 0), (d, 0), (1.5 * d, h / 2), (2.5 * d, h / 2)]
    positions = [(x + i * 3 * d, y + j * h, 0.0) for i in range(cells[0]) for j in range(cells[1]) for x, y in basis]
    box = [cells[0] * 3 * d, cells[1] * h, vacuum]
    return ["C"] * len(positions), np.array(positions) - np.array([box[0] / 2, box[1] / 2, 0.0]), box


def twisted(symbols, positions, angle_deg=90.0):
    """Ethylene (two carbons first) with the hydrogens of the second carbon turned about the C=C axis."""
    positions = np.array(positions, dtype=float)
    c1, c2 = positions[0], positions[1]
    axis = (c2 - c1) / np.linalg.norm(c2 - c1)
    t = math.radians(angle_deg)
    out = positions.copy()
    for k, s in enumerate(symbols):
        if s == "H" and np.linalg.norm(positions[k] - c2) < np.linalg.norm(positions[k] - c1):
            v = positions[k] - c2
            # Rodrigues' rotation of v about the axis.
            v = v * math.cos(t) + np.cross(axis, v) * math.sin(t) + axis * np.dot(axis, v) * (1 - math.cos(t))
            out[k] = c2 + v
    return out


def vacancy(cells=3):
    """Diamond of cells^3 conventional cells with one atom taken out."""
    symbols, positions, box = diamond(cells)
    return symbols[1:], positions[1:], box


def zigzag_ribbon(width=4, periods=4, vacuum=20.0):
    """A graphene ribbon with bare zigzag edges, periodic along y (`periods` periods of sqrt(3) d): `width`
    rectangular cells across x, less the atoms at either side that would hang on by one bond."""
    symbols, positions, box = graphene((width, periods))
    x = positions[:, 0]
    keep = [k for k in range(len(symbols)) if min(x) + 1e-6 < x[k] < max(x) - 1e-6]
    box = [box[0] + vacuum, box[1], box[2]]
    return [symbols[k] for k in keep], positions[keep], box, box[1]


def armchair_ribbon(width=6, periods=2, vacuum=20.0):
    """A graphene ribbon with bare armchair edges, periodic along x (`periods` periods of 3 d): `width` cells
    across y."""
    symbols, positions, box = graphene((periods, width))
    return symbols, positions, [box[0], box[1] + vacuum, box[2]], box[0]


def defects():
    """name -> (symbols, positions, box, edge length in A, or None for a point defect)."""
    v = vacancy()
    return {"diamond vacancy": (*v, None), "graphene zigzag edge": zigzag_ribbon(),
            "graphene armchair edge": armchair_ribbon()}
