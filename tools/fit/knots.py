"""Knot keys, the knot table of covmd-splines, and building candidate spline files.

A key is ("P", t, I, J) for the correction P of a carbon end whose partner has
type t (1 carbon, 2 hydrogen) at hydrogen count + 1 = I and carbon count + 1 = J,
("F", kind, L, M, N) for the conjugation correction of a cc, ch or hh bond and
("T", "tors", L, M, N) for the dihedral prefactor. F and T are the same at
(L, M, N) and (M, L, N), so the table gets both.
"""

import os
import subprocess

DECIMALS = 6


def table_lines(key, value):
    v = f"{value:.{DECIMALS}f}"
    if key[0] == "P":
        return [f"bicubic {key[1]} {key[2]} {key[3]}  {v} 0 0"]
    kind, l, m, n = key[1:]
    points = [(l, m, n)] if l == m else [(l, m, n), (m, l, n)]
    return [f"tricubic {kind} {a} {b} {c}  {v} 0 0 0" for a, b, c in points]


def table_text(values, header=()):
    """The knot table of covmd-splines: one record per knot (both orders of a symmetric one)."""
    lines = [f"# {h}" for h in header]
    for key in sorted(values, key=sort_order):
        if values[key] != 0.0:
            lines.extend(table_lines(key, values[key]))
    return "\n".join(lines) + "\n"


def sort_order(key):
    return (key[0] != "P", key[0], key[1], key[2:])


def write_splines(splines_tool, table_path, directory, values, header=()):
    """Writes the knot table and turns it into the five spline files in `directory`."""
    with open(table_path, "w") as f:
        f.write(table_text(values, header))
    os.makedirs(directory, exist_ok=True)
    subprocess.run([splines_tool, table_path, "-o", directory], check=True)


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
