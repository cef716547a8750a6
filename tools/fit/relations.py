"""Relations among molecules that no knot values change.

A knot enters the energy only through the bonds that read it, and every bond
that reads a knot has the same neighbour counts. When the knot counts of a
molecule s are a combination of those of other molecules p,

    counts(s) = sum_p c_p counts(p),

a change of any knot moves E(s) and sum_p c_p E(p) alike, up to the small
differences of bond length and angle between the bonds, so the combination
of errors

    I = error(s) - sum_p c_p error(p)

keeps about the value of the uncorrected model at every knot setting: a fit
can share I among the members of the relation, not remove it. Only the knots
a fit may move count here (the crystals' knots stay zero).
"""

import itertools

import numpy as np

MAX_PARTNERS = 3


def relation(target, pool, fixed):
    """The relation of `target` to the fewest species of `pool` (then the smallest sum of |c|, then the pool's
    order): a list of (c, species), or None when no three of them make up its knot counts."""
    keys = sorted({k for s in [target] + pool for k in s.knots if k not in fixed})
    index = {k: n for n, k in enumerate(keys)}

    def counts(s):
        v = np.zeros(len(keys))
        for k, n in s.knots.items():
            if k not in fixed:
                v[index[k]] = n
        return v

    goal = counts(target)
    support = set(np.flatnonzero(goal))
    # A partner must read a knot the target reads; others could only cancel among themselves.
    candidates = [p for p in pool if p is not target and support & set(np.flatnonzero(counts(p)))]
    vectors = {p.name: counts(p) for p in candidates}
    for size in range(1, MAX_PARTNERS + 1):
        best = None
        for combo in itertools.combinations(candidates, size):
            a = np.column_stack([vectors[p.name] for p in combo])
            c = np.linalg.lstsq(a, goal, rcond=None)[0]
            if np.max(np.abs(a @ c - goal)) > 1e-9 or np.min(np.abs(c)) < 1e-9:
                continue
            weight = float(np.sum(np.abs(c)))
            if best is None or weight < best[0] - 1e-9:
                best = (weight, list(zip(c.tolist(), combo)))
        if best is not None:
            return best[1]
    return None


def invariant(target, terms, errors):
    """I = error(target) - sum c_p error(p), with `errors` mapping names to errors."""
    return errors[target.name] - sum(c * errors[p.name] for c, p in terms)


def describe(target, terms):
    """The relation written as knot counts: target = c1 p1 + c2 p2 ..."""
    parts = []
    for c, p in terms:
        a = abs(c)
        factor = "" if abs(a - 1.0) < 1e-9 else (f"{a:g}" if abs(a - round(a)) < 1e-9 else _fraction(a))
        parts.append(("- " if c < 0 else "+ ") + (f"{factor} " if factor else "") + p.name)
    text = " ".join(parts)
    return f"{target.name} = {text[2:] if text.startswith('+ ') else text}"


def _fraction(a):
    for d in range(2, 13):
        if abs(a * d - round(a * d)) < 1e-4:
            return f"{round(a * d)}/{d}"
    return f"{a:.3f}"
