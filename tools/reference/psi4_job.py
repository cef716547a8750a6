"""One psi4 calculation of one species: a geometry optimisation, then a single
point at the optimised geometry, written as a psi4 input file and run by the
psi4 program in the species' own scratch directory.

The input writes result.json itself (psi4 input files are Python), so nothing
is scraped from the text output; a directory holding result.json is done. A
run claims its directory first (the file `claim`, holding its process id), so
that several runs of the tool can share the species: a directory claimed by a
live process is left to it, one claimed by a process that has gone is taken over.
"""

import json
import os
import subprocess
import time

RESULT = "result.json"
CLAIM = "claim"

INPUT = """memory {memory} gb
molecule species {{
{charge} {multiplicity}
{coordinates}
}}
set {{
  reference {reference}
  basis {opt_basis}
  scf_type df
  geom_maxiter 200
}}
e_opt, wfn = optimize('{opt_method}', return_wfn=True)
species = wfn.molecule()
geometry = [[species.symbol(i).capitalize(), species.x(i) * psi_bohr2angstroms, species.y(i) * psi_bohr2angstroms,
             species.z(i) * psi_bohr2angstroms] for i in range(species.natom())]
set basis {sp_basis}
{sp_options}
e_sp = energy('{sp_method}', molecule=species)
import json
with open('{result}', 'w') as out:
    json.dump(dict(optimisation_energy=e_opt, energy=e_sp, geometry=geometry, psi4_version=psi4.__version__), out)
"""


class Level:
    """Where a species is optimised and where its energy is taken."""

    def __init__(self, opt_method, opt_basis, sp_method, sp_basis, sp_options=()):
        self.opt_method, self.opt_basis = opt_method, opt_basis
        self.sp_method, self.sp_basis = sp_method, sp_basis
        self.sp_options = tuple(sp_options)

    def describe(self):
        return {"optimisation": f"{self.opt_method}/{self.opt_basis}",
                "energy": f"{self.sp_method}/{self.sp_basis}",
                "energy options": list(self.sp_options)}


def _reference(method, open_shell):
    """Kohn-Sham for a functional, Hartree-Fock for a wave-function method; unrestricted for a radical."""
    wave_function = method.lower() in ("scf", "hf") or method.lower().startswith(("mp2", "ccsd"))
    if wave_function:
        return "uhf" if open_shell else "rhf"
    return "uks" if open_shell else "rks"


def input_text(level, symbols, positions, multiplicity, memory_gb=2):
    coordinates = "\n".join(f"{s} {x:.8f} {y:.8f} {z:.8f}" for s, (x, y, z) in zip(symbols, positions))
    open_shell = multiplicity != 1
    sp_options = "\n".join([f"set reference {_reference(level.sp_method, open_shell)}"] +
                            [f"set {o}" for o in level.sp_options])
    return INPUT.format(memory=memory_gb, charge=0, multiplicity=multiplicity, coordinates=coordinates,
                        reference=_reference(level.opt_method, open_shell), opt_basis=level.opt_basis,
                        opt_method=level.opt_method, sp_basis=level.sp_basis, sp_method=level.sp_method,
                        sp_options=sp_options, result=RESULT)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def claim(directory):
    """Claims `directory` for this process; False while another live process holds it."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, CLAIM)
    while True:
        try:
            fd = os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            try:
                with open(path) as f:
                    holder = int(f.read().strip() or 0)
            except (FileNotFoundError, ValueError):
                holder = 0
            if holder and holder != os.getpid() and _alive(holder):
                return False
            try:
                os.remove(path)  # stale: its process has gone
            except FileNotFoundError:
                pass
            continue
        with os.fdopen(fd, "w") as f:
            f.write(str(os.getpid()))
        return True


def release(directory):
    try:
        os.remove(os.path.join(directory, CLAIM))
    except FileNotFoundError:
        pass


def run(directory, level, symbols, positions, multiplicity, threads, program="psi4"):
    """Optimises and takes the single point in `directory` unless a result at this level is there;
    returns the result, or None when another live run holds the directory. A result without the level
    stamp (its run ended before stamping it) counts when the input beside it is the one this level writes."""
    path = os.path.join(directory, RESULT)
    text = input_text(level, symbols, positions, multiplicity)
    if os.path.exists(path):
        with open(path) as f:
            result = json.load(f)
        if result.get("level") == level.describe():
            return result
        written = os.path.join(directory, "input.dat")
        if "level" not in result and os.path.exists(written):
            with open(written) as f:
                if f.read() == text:
                    result["level"] = level.describe()
                    with open(path, "w") as out:
                        json.dump(result, out)
                    return result
        os.remove(path)  # made at another level
    if not claim(directory):
        return None
    with open(os.path.join(directory, "input.dat"), "w") as f:
        f.write(text)
    start = time.time()
    done = subprocess.run([program, "-n", str(threads), "input.dat", "output.dat"], cwd=directory,
                          capture_output=True, text=True)
    if done.returncode != 0 or not os.path.exists(path):
        release(directory)
        raise RuntimeError(f"psi4 failed in {directory} (status {done.returncode}); see output.dat\n"
                           f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
    with open(path) as f:
        result = json.load(f)
    result["level"] = level.describe()
    result["wall_seconds"] = round(time.time() - start, 1)
    result["threads"] = threads
    with open(path, "w") as f:
        json.dump(result, f)
    release(directory)
    return result
