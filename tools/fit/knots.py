"""Knot keys, the knot table of covmd-splines, and building candidate spline files.

A key is ("P", t, I, J) for the correction P of a carbon end whose partner has
type t (1 carbon, 2 hydrogen) at hydrogen count + 1 = I and carbon count + 1 = J,
("F", kind, L, M, N) for the conjugation correction of a cc, ch or hh bond and
("T", "tors", L, M, N) for the dihedral prefactor. F and T are the same at
(L, M, N) and (M, L, N), so the table gets both. ("S", kind, N, h) is a knot of
the split conjugation table (kind cc or ch, conjugation number N, hydrogen
count h), which goes to conj_split.d, not to the knot table.
"""

import os
import subprocess

DECIMALS = 6
SPLIT_FILE = "conj_split.d"
SPLIT_CODE = {"cc": 1, "ch": 2}


def table_lines(key, value):
    v = f"{value:.{DECIMALS}f}"
    if key[0] == "S":
        return [f"{SPLIT_CODE[key[1]]} {key[2]} {key[3]}  {v}"]
    if key[0] == "P":
        return [f"bicubic {key[1]} {key[2]} {key[3]}  {v} 0 0"]
    kind, l, m, n = key[1:]
    points = [(l, m, n)] if l == m else [(l, m, n), (m, l, n)]
    return [f"tricubic {kind} {a} {b} {c}  {v} 0 0 0" for a, b, c in points]


def table_text(values, header=()):
    """The knot table of covmd-splines: one record per knot (both orders of a symmetric one)."""
    lines = [f"# {h}" for h in header]
    for key in sorted(values, key=sort_order):
        if values[key] != 0.0 and key[0] != "S":
            lines.extend(table_lines(key, values[key]))
    return "\n".join(lines) + "\n"


def split_text(values):
    """conj_split.d of the S knots of `values`, or None when every S knot is zero."""
    lines = [table_lines(k, v)[0] for k, v in sorted(values.items(), key=lambda i: sort_order(i[0]))
             if k[0] == "S" and v != 0.0]
    return "\n".join(lines) + "\n" if lines else None


def sort_order(key):
    return (key[0] != "P", key[0], key[1], key[2:])


def write_splines(splines_tool, table_path, directory, values, header=()):
    """Writes the knot table and turns it into the five spline files in `directory`."""
    with open(table_path, "w") as f:
        f.write(table_text(values, header))
    os.makedirs(directory, exist_ok=True)
    subprocess.run([splines_tool, table_path, "-o", directory], check=True)
    split_path = os.path.join(directory, SPLIT_FILE)
    split = split_text(values)
    if split is None:
        if os.path.exists(split_path):
            os.remove(split_path)
    else:
        with open(split_path, "w") as f:
            f.write(split)


def read_table(path):
    """Knot values (key -> value) of a knot table that table_text wrote: of the two records of a symmetric
    knot, the first gives the key's order."""
    values = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "bicubic":
                values[("P", int(fields[1]), int(fields[2]), int(fields[3]))] = float(fields[4])
                continue
            kind, l, m, n = fields[1], int(fields[2]), int(fields[3]), int(fields[4])
            letter = "T" if kind == "tors" else "F"
            if (letter, kind, m, l, n) not in values:
                values[(letter, kind, l, m, n)] = float(fields[5])
    return values
