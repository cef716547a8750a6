#!/usr/bin/python3
"""Computes the well depths De of the reference species with psi4 and writes
them, with their provenance, to tools/reference/data/reference.json.

    /usr/bin/python3 tools/reference/reference.py --scratch /tmp/covmd-reference   (make reference)

Species run smallest first, each in scratch/<name>/ as one single-threaded
psi4 process, several at a time (--jobs): psi4's density-functional grid work
does not share out among threads, so separate species do. A species whose
result.json is there is not run again, so a stopped run resumes where it
stopped. The data file is rewritten from what the scratch tree holds after
every species, so it always lists every species computed so far.
"""

import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor, as_completed

import assemble
import psi4_job
import training_set

# Geometries: B3LYP/6-31G*, the usual level for hydrocarbon geometries (C-C and
# C-H within about 0.01 A of experiment), cheap enough for the largest species.
# Energies: M06-2X/cc-pVTZ single points, a hybrid meta-GGA built for main-group
# thermochemistry that, unlike B3LYP, does not lose stability with branching and
# size. psi4's default grid (75 radial, 302 angular points) is enough for it
# here: the finer (99, 590) grid moves the vinyl radical by 4e-7 hartree. A
# coupled-cluster energy would take hours for the ten-carbon species; on
# isodesmic reactions the functional's bond errors cancel.
LEVEL = psi4_job.Level("b3lyp", "6-31G*", "m06-2x", "cc-pvtz",
                       sp_options=("dft_radial_points 75", "dft_spherical_points 302"))
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "reference.json")


# Species that take longest and that others' reactions need: started right after
# the G2 species, so that they are not the last to finish.
EARLY = ("C6H6", "toluene", "naphthalene")


def order():
    """The G2 species smallest first, then EARLY, then the rest smallest first (carbons, then atoms)."""
    names = list(training_set.TABLE)
    g2 = [n for n in names if training_set.TABLE[n][0] == training_set.G2_CLASS and n not in EARLY]
    rest = [n for n in names if n not in g2 and n not in EARLY]
    return sorted(g2, key=training_set.size) + list(EARLY) + sorted(rest, key=training_set.size)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scratch", required=True, help="directory of the per-species psi4 runs")
    parser.add_argument("--jobs", type=int, default=6, help="psi4 processes at a time, one thread each")
    parser.add_argument("--output", default=DATA)
    parser.add_argument("--only", nargs="*", help="run only these species")
    parser.add_argument("--collect", action="store_true",
                        help="only rewrite the data file from what the scratch tree holds, running nothing")
    args = parser.parse_args()
    if args.collect:
        assemble.write(args.scratch, LEVEL, args.output)
        return 0
    names = order() if not args.only else args.only

    def run(name):
        atoms = training_set.build(name)
        return psi4_job.run(os.path.join(args.scratch, name), LEVEL, atoms.get_chemical_symbols(), atoms.positions,
                            training_set.multiplicity(atoms), threads=1)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run, name): name for name in names}
        failed = []
        for future in as_completed(futures):
            name = futures[future]
            try:
                result = future.result()
            except RuntimeError as error:
                print(f"{name}: {error}", flush=True)
                failed.append(name)
                continue
            if result is None:
                print(f"{name}: being computed by another run", flush=True)
                continue
            print(f"{name}: E = {result['energy']:.8f} hartree ({result.get('wall_seconds', 0)} s)", flush=True)
            assemble.write(args.scratch, LEVEL, args.output)
    if failed:
        print(f"failed: {', '.join(failed)}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
