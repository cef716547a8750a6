"""Shared pieces of the Python tests: neutral spline data, systems, and runs of the covmd program."""
import os
import re
import subprocess
import tempfile

import numpy as np
from ase import Atoms
from ase.build import bulk, molecule

import covmd.io

# The mass covmd gives each of its four fixed types; Lennard-Jones types take theirs from the type line.
FIXED_MASSES = {6: 12.0, 1: 1.0, 14: 28.0, 32: 72.0}
# eV per (amu A^2 / fs^2), as the program derives it from its constants.
ENERGY_UNIT = 1.0 / (6.022049903869629 * 1.380662 * 11604.5) * 1.0e7


def write_neutral_splines(directory):
    """The five spline files with no correction data (type code 1)."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "inter2d_iv.d"), "w") as f:
        f.write("1\n0 0 0 0\n")
    for name in ("inter3d_iv_new.d", "inter3d_h.d", "inter3d_ch.d", "inter3dtors.d"):
        with open(os.path.join(directory, name), "w") as f:
            f.write("1\n")


class RunDirectory:
    """<tmp>/run with the neutral spline files at <tmp>/md/Spline, as the program expects them."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="covmd-py-")
        self.root = self._tmp.name
        self.run = os.path.join(self.root, "run")
        self.splines = os.path.join(self.root, "md", "Spline")
        os.makedirs(self.run)
        write_neutral_splines(self.splines)

    def cleanup(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.run, name)

    def execute(self, atoms, steps=0, mode=0, snapshot=1, model=1, lj=None, time_step=0.2):
        """Runs the program on `atoms`; returns its standard output."""
        lines = ["%d 1 %d %d" % (steps, mode, snapshot), "0.5 0.3 300.0", str(model)]
        for z, (mass, epsilon, sigma) in (lj or {}).items():
            lines.append("%d %r %r %r" % (z, mass, epsilon, sigma))
        with open(self.path("input.d"), "w") as f:
            f.write("\n".join(lines) + "\n")
        covmd.io.write_coord(self.path("coord.d"), atoms, time_step=time_step)
        result = subprocess.run([os.environ["COVMD_BINARY"]], cwd=self.run, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("covmd failed:\n" + result.stdout + result.stderr)
        return result.stdout

    def energy_and_forces(self, atoms, lj=None):
        """The program's potential energy at step 0 (8 decimals per atom in output.d)
        and its start-up forces, recovered from the second derivatives it writes."""
        time_step = 0.2
        self.execute(atoms, lj=lj, time_step=time_step)
        with open(self.path("output.d")) as f:
            report = [line for line in f.read().splitlines() if re.match(r"^\s+0\s", line)][0]
        energy = float(report.split()[2]) * len(atoms)
        final = covmd.io.read_coord(self.path("coord.d"))
        masses = {**FIXED_MASSES, **{z: v[0] for z, v in (lj or {}).items()}}
        m = np.array([masses[z] for z in final.numbers])
        forces = final.arrays["covmd_deriv2"] * ENERGY_UNIT * m[:, None] / (time_step * time_step / 2.0)
        return energy, forces


def shaken(atoms, amplitude, seed):
    atoms = atoms.copy()
    atoms.positions += np.random.default_rng(seed).uniform(-amplitude, amplitude, atoms.positions.shape)
    return atoms


def diamond(repeat=2, a=3.566):
    return bulk("C", "diamond", a=a, cubic=True).repeat(repeat)


def silicon_germanium():
    """A 64-atom diamond lattice of Si with every other atom Ge."""
    atoms = bulk("Si", "diamond", a=5.53, cubic=True).repeat(2)
    atoms.numbers[::2] = 32
    return atoms


def hydrocarbon():
    """Propane, slightly shaken, alone in a 20 A box."""
    atoms = molecule("C3H8")
    atoms.cell = [20.0, 20.0, 20.0]
    atoms.center()
    atoms.pbc = True
    return shaken(atoms, 0.05, 5)


def argon_on_graphene():
    """A 160-atom graphene sheet, periodic in x and y, with six argon atoms 3.4 A above it."""
    acc = 1.42
    cell = [(0.0, 0.0), (acc, 0.0), (1.5 * acc, 0.5 * np.sqrt(3) * acc), (2.5 * acc, 0.5 * np.sqrt(3) * acc)]
    lx, ly = 3 * acc, np.sqrt(3) * acc
    positions = [(x + i * lx, y + j * ly, 15.0) for i in range(5) for j in range(8) for x, y in cell]
    positions += [(2.0 + 7.0 * i, 3.0 + 6.5 * j, 18.4) for i in range(3) for j in range(2)]
    numbers = [6] * 160 + [18] * 6
    atoms = Atoms(numbers=numbers, positions=positions, cell=[5 * lx, 8 * ly, 30.0], pbc=True)
    return shaken(atoms, 0.03, 6)


ARGON_LJ = {18: (39.948, 120.0, 3.4), 6: (12.0, 28.0, 3.4)}
