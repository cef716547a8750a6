#!/usr/bin/env python3
"""The moduli and the strength of a tensile run from its strain.d.

usage: analyse.py STRAIN_FILE AXIS [--lz LZ] [--fit-to STRAIN]

AXIS is the deformed axis (x or y; the other in-plane axis is the lateral
one). LZ (A, default: the third box length of coord.d beside STRAIN_FILE) is
the cell height the stresses of strain.d are averaged over: a sheet's stress
per length is sigma * LZ, and with the conventional thickness of 3.35 A its
stress is sigma * LZ / 3.35.

Printed: C (the slope of the deformed stress over the strain up to --fit-to,
0.01 by default), the ratio nu = C_lateral / C of the lateral stress's slope
(with the lateral axis fixed these are C11 and C12), the Young's modulus of a
free lateral axis E = C (1 - nu^2) (an isotropic sheet), the peak stress and
the strain at it, each as a 2-D value (N/m) and with 3.35 A (GPa).
"""
import argparse
import os

THICKNESS = 3.35  # A
COLUMNS = {"x": 3, "y": 4, "z": 5}  # sxx, syy, szz in a row of strain.d


def rows_of(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            rows.append([float(v) for v in line.split()])
    return rows


def slope(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx


def box_height(coord_path):
    with open(coord_path) as f:
        lines = f.readlines()
    return float(lines[3].split()[2].replace("D", "E"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("strain_file")
    p.add_argument("axis", choices=["x", "y"])
    p.add_argument("--lz", type=float)
    p.add_argument("--fit-to", type=float, default=0.01)
    a = p.parse_args()
    lz = a.lz if a.lz else box_height(os.path.join(os.path.dirname(a.strain_file) or ".", "coord.d"))
    rows = rows_of(a.strain_file)
    along = COLUMNS[a.axis]
    lateral = COLUMNS["y" if a.axis == "x" else "x"]
    fit = [r for r in rows if r[2] <= a.fit_to]
    c = slope([r[2] for r in fit], [r[along] for r in fit])
    c_lateral = slope([r[2] for r in fit], [r[lateral] for r in fit])
    nu = c_lateral / c
    peak = max(rows, key=lambda r: r[along])
    to_2d = lz * 0.1  # GPa * A -> N/m
    to_3d = lz / THICKNESS
    print(f"cell height {lz:.3f} A, slope fitted over strain 0 to {a.fit_to}")
    print(f"C        {c * to_2d:8.1f} N/m   {c * to_3d:8.1f} GPa (3.35 A)")
    print(f"nu       {nu:8.3f}")
    print(f"E        {c * (1 - nu * nu) * to_2d:8.1f} N/m   {c * (1 - nu * nu) * to_3d:8.1f} GPa (3.35 A)")
    print(f"strength {peak[along] * to_2d:8.1f} N/m   {peak[along] * to_3d:8.1f} GPa (3.35 A) at strain {peak[2]:.4f}")


if __name__ == "__main__":
    main()
