"""Running the built covmd program on one structure.

Each structure runs in its own directory of a private scratch tree:
    scratch/md/Spline/   the candidate spline files
    scratch/<name>/      input.d, coord.d of the structure
so that ../md/Spline/ resolves from the run directory as covmd expects. The
coord.d files are written by the covmd package of the build that runs the fit
(fit.py puts <build>/python on the path).
"""

import os
import subprocess

import numpy as np
from ase import Atoms

MOLECULE_BOX = (20.0, 20.0, 20.0)  # A; a molecule in the middle sees no image of itself
SKIN = 0.3
TIME_STEP = 0.5  # fs; nothing moves in either run mode
RELAX, STATIC = 6, 8  # run modes


def write_coord(path, title, symbols, positions, box):
    """A coord.d at rest: positions (in covmd's box centred on the origin), zero
    velocities and derivatives, every atom moving."""
    from covmd.io import write_coord as write_package_coord

    # The package takes ASE's cell, which starts at the origin.
    atoms = Atoms(symbols, positions=np.asarray(positions) + np.asarray(box) / 2.0, cell=np.diag(box), pbc=True)
    write_package_coord(path, atoms, time_step=TIME_STEP, title=title, time=0.0)


def read_positions(path, n):
    """Block A of a coord.d that covmd wrote."""
    with open(path) as f:
        lines = f.read().splitlines()
    return np.array([[float(v) for v in lines[4 + k].split()[2:5]] for k in range(n)])


def value_after(output, prefix):
    for line in output.splitlines():
        if line.strip().startswith(prefix):
            return float(line.strip()[len(prefix):])
    raise RuntimeError(f"covmd printed no '{prefix}' line:\n{output}")


class NonFinite(RuntimeError):
    """covmd stopped at a non-finite energy or force: the knots lie outside the region where the model's
    bond orders are defined for this structure."""


def run(program, scratch, name, symbols, positions, box, mode):
    run_dir = os.path.join(scratch, name)
    os.makedirs(run_dir, exist_ok=True)
    steps = 1 if mode == RELAX else 0
    with open(os.path.join(run_dir, "input.d"), "w") as f:
        f.write(f"{steps} 1 {mode} 1\n0.5 {SKIN} 0.0\n1\n")
    write_coord(os.path.join(run_dir, "coord.d"), name, symbols, positions, box)
    # A molecule is far too small to share among threads.
    env = dict(os.environ, OMP_NUM_THREADS="1")
    done = subprocess.run([program], cwd=run_dir, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        error = NonFinite if "non-finite" in done.stdout + done.stderr else RuntimeError
        raise error(f"covmd failed on {name}:\n{done.stdout}{done.stderr}")
    return run_dir, done.stdout


def relax(program, scratch, name, symbols, positions, box=MOLECULE_BOX):
    """Relaxes a structure (run mode 6) with the spline files of scratch/md/Spline;
    returns the relaxed total energy (eV) and the relaxed positions."""
    run_dir, out = run(program, scratch, name, symbols, positions, box, RELAX)
    return value_after(out, "minimum energy="), read_positions(os.path.join(run_dir, "coord.d"), len(symbols))


def static_energy_per_atom(program, scratch, name, symbols, positions, box):
    """Potential energy per atom (eV) of a fixed structure: the step-0 report of a static run."""
    run_dir, _ = run(program, scratch, name, symbols, positions, box, STATIC)
    with open(os.path.join(run_dir, "output.d")) as f:
        report = f.read().splitlines()[-1].split()
    return float(report[2])
