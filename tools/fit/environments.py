"""Which correction-spline knots a molecule reads.

At a relaxed geometry every neighbour sits well inside or well outside the
cut-off of its pair, so the neighbour counts are integers and each bond reads
its corrections exactly at grid knots:
- P at a carbon end: (partner type, hydrogen count + 1, carbon count + 1), the
  partner not counted;
- the conjugation correction F: (coordination + 1 of either atom, clamped to 4;
  conjugation number, clamped to 9), where the conjugation number is
  1 + M_i^2 + M_j^2 and M counts the carbon neighbours (partner aside) that
  have at most two neighbours of their own besides the atom;
- the dihedral prefactor T of a carbon-carbon bond at the same point, while
  both coordinations + 1 stay below 4.
F and T are symmetric in their first two arguments (the engine orders a bond's
atoms by their numbers), so a knot key holds them sorted.

With SPLIT set (the engine reads a conj_split.d), a cc or ch bond also reads
the split knot S at (conjugation number, clamped to 9; hydrogen neighbours of
the conjugated carbon, the bond atom not counted, clamped to 3) once for each
conjugated neighbour of either atom: allyl's C-C bonds and butadiene's C=C
bonds, alike in every other knot, read S at h = 2 and h = 1.
"""

import math
from collections import Counter

import numpy as np

# Cut-off radii R1, R2 (A) of the bond-order pairs.
CUTOFFS = {("C", "C"): (1.7, 2.0), ("C", "H"): (1.3, 1.8), ("H", "H"): (1.1, 1.7)}
PARTNER_CODE = {"C": 1, "H": 2}
KIND = {("C", "C"): "cc", ("C", "H"): "ch", ("H", "C"): "ch", ("H", "H"): "hh"}
# Whether bonds read the split knots; fit.py --split sets it before any molecule is read.
SPLIT = False


def cutoff_pair(a, b):
    return CUTOFFS[tuple(sorted((a, b)))]


def cutoff_weight(r, a, b):
    """fc of the pair: 1 below R1, 0 above R2, a half cosine between."""
    r1, r2 = cutoff_pair(a, b)
    if r <= r1:
        return 1.0
    if r >= r2:
        return 0.0
    return 0.5 * (1.0 + math.cos(math.pi * (r - r1) / (r2 - r1)))


class Environments:
    """Neighbours of every atom of a molecule, or of a periodic cell with the
    box lengths `box` (minimum image)."""

    def __init__(self, symbols, positions, box=None):
        self.symbols = list(symbols)
        positions = np.asarray(positions, dtype=float)
        n = len(self.symbols)
        self.neighbours = [[] for _ in range(n)]
        # Pairs whose weight is neither 0 nor 1 make the counts non-integral.
        self.partial = []
        for i in range(n):
            for j in range(i + 1, n):
                d = positions[i] - positions[j]
                if box is not None:
                    d -= np.asarray(box) * np.round(d / np.asarray(box))
                r = float(np.linalg.norm(d))
                w = cutoff_weight(r, self.symbols[i], self.symbols[j])
                if w > 0.0:
                    self.neighbours[i].append(j)
                    self.neighbours[j].append(i)
                if 0.0 < w < 1.0:
                    self.partial.append((i, j, r))

    def bonds(self):
        return [(i, j) for i in range(len(self.symbols)) for j in self.neighbours[i] if j > i]

    def in_small_ring(self, i, j):
        """Whether bond i-j closes a ring of three or four atoms."""
        for k in self.others(i, j):
            if j in self.neighbours[k]:
                return True
            if any(j in self.neighbours[l] for l in self.others(k, i) if l != j):
                return True
        return False

    def others(self, i, j):
        return [k for k in self.neighbours[i] if k != j]

    def conjugated(self, i, j):
        """The neighbours of i (j aside) that count in the conjugation number of bond i-j."""
        return [k for k in self.others(i, j) if self.symbols[k] == "C" and len(self.others(k, i)) <= 2]

    def conjugation_sum(self, i, j):
        return len(self.conjugated(i, j))

    def p_knot(self, i, j):
        """Key of the P knot a carbon end i of bond i-j reads, or None at a hydrogen end."""
        if self.symbols[i] != "C":
            return None
        others = [self.symbols[k] for k in self.others(i, j)]
        return ("P", PARTNER_CODE[self.symbols[j]], others.count("H") + 1, others.count("C") + 1)

    def bond_knots(self, i, j):
        """Keys of every knot bond i-j reads."""
        keys = [k for k in (self.p_knot(i, j), self.p_knot(j, i)) if k is not None]
        xi = min(len(self.others(i, j)) + 1, 4)
        xj = min(len(self.others(j, i)) + 1, 4)
        conj = min(1 + self.conjugation_sum(i, j) ** 2 + self.conjugation_sum(j, i) ** 2, 9)
        kind = KIND[(self.symbols[i], self.symbols[j])]
        if kind == "ch":
            # Coordination of the carbon first.
            xc, xh = (xi, xj) if self.symbols[i] == "C" else (xj, xi)
            keys.append(("F", kind, xc, xh, conj))
        else:
            lo, hi = sorted((xi, xj))
            keys.append(("F", kind, lo, hi, conj))
        if kind == "cc" and xi < 4 and xj < 4:
            lo, hi = sorted((xi, xj))
            keys.append(("T", "tors", lo, hi, conj))
        if SPLIT and kind != "hh":
            for a, b in ((i, j), (j, i)):
                for k in self.conjugated(a, b):
                    h = sum(1 for p in self.others(k, a) if self.symbols[p] == "H")
                    keys.append(("S", kind, conj, min(h, 3)))
        return keys

    def knot_counts(self):
        """How many bond ends or bonds of the molecule read each knot."""
        counts = Counter()
        for i, j in self.bonds():
            counts.update(self.bond_knots(i, j))
        return counts

