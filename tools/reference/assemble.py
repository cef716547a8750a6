"""Well depths from the reaction energies: the data file that the fit reads.

For each species whose reaction has every member computed, De is the
experimental De of its G2 partners (or the derived De of a partner computed
here) plus the electronic reaction energy (see training_set.py). G2 species with a
reaction of their own (role "check") get a derived De too, set beside their
experimental one: the method's error on the kind of reaction it is used for.
"""

import json
import os
import sys

from ase.units import Hartree

import training_set

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fit"))
import targets  # noqa: E402  (the G2 experimental De of the fit)

# Published DFT values for condensed carbon, which psi4 cannot treat as periodic cells.
CONDENSED = [
    {"name": "diamond vacancy", "quantity": "formation energy of the neutral vacancy (eV)", "value": 7.2,
     "method": "DFT, local density approximation, supercell",
     "source": "Mechanism of self-diffusion in diamond, Phys. Rev. Lett. 61, 2689 (1988)"},
    {"name": "graphene armchair edge", "quantity": "edge energy (eV/A)", "value": 1.00,
     "method": "DFT, PBE, ribbons",
     "source": "Self-passivating edge reconstructions of graphene, Phys. Rev. Lett. 101, 115502 (2008)"},
    {"name": "graphene zigzag edge", "quantity": "edge energy (eV/A)", "value": 1.34,
     "method": "DFT, PBE, ribbons",
     "source": "Self-passivating edge reconstructions of graphene, Phys. Rev. Lett. 101, 115502 (2008)"},
]


def reaction_energy(name, energies):
    """Electronic energy (eV) of species + left -> right, or None while a member is missing."""
    left, right = training_set.TABLE[name][3], training_set.TABLE[name][4]
    members = [name, *left, *right]
    if any(m not in energies for m in members):
        return None
    total = sum(c * energies[m] for m, c in right.items()) - sum(c * energies[m] for m, c in left.items())
    return (total - energies[name]) * Hartree


def derive(energies, experiment):
    """Derived De (eV) of every species whose reaction is complete, in table order.
    `experiment` gives the G2 experimental De; a partner that is not G2 uses its derived De."""
    derived = {}
    for name, (klass, role, _, left, right) in training_set.TABLE.items():
        if left is None or role is None:
            continue
        de = reaction_energy(name, energies)
        if de is None:
            continue
        known = lambda m: experiment[m] if m in experiment else derived.get(m)
        partners = [*left, *right]
        if any(known(m) is None for m in partners):
            continue
        derived[name] = (de + sum(c * known(m) for m, c in right.items())
                         - sum(c * known(m) for m, c in left.items()))
    return derived


def collect(scratch):
    """The psi4 results of every species in the scratch tree."""
    results = {}
    for name in training_set.TABLE:
        path = os.path.join(scratch, name, "result.json")
        if os.path.exists(path):
            with open(path) as f:
                results[name] = json.load(f)
    return results


def document(results, level):
    g2_names = [n for n, row in training_set.TABLE.items() if row[0] == training_set.G2_CLASS]
    experiment = {n: targets.well_depth(n) for n in g2_names}
    energies = {n: r["energy"] for n, r in results.items()}
    derived = derive(energies, experiment)
    versions = sorted({r["psi4_version"] for r in results.values()})
    out = {
        "description": "Well depths De (eV) of hydrocarbons from psi4 reaction energies anchored on the G2 "
                       "experimental De (ASE's ase.data.g2); made by tools/reference/reference.py.",
        "level": level.describe(),
        "psi4": versions,
        "species": {},
        "condensed": CONDENSED,
    }
    for name, (klass, role, _, left, right) in training_set.TABLE.items():
        if name not in results:
            continue
        r = results[name]
        entry = {"class": klass, "role": role, "multiplicity": training_set.multiplicity(training_set.build(name)),
                 "energy_hartree": r["energy"], "optimisation_energy_hartree": r["optimisation_energy"],
                 "geometry_angstrom": [[s, round(x, 6), round(y, 6), round(z, 6)] for s, x, y, z in r["geometry"]],
                 "wall_seconds": r.get("wall_seconds"), "threads": r.get("threads")}
        if left is not None and role is not None:
            entry["reaction"] = {"left": left, "right": right}
            de = reaction_energy(name, energies)
            if de is not None:
                entry["reaction_energy_ev"] = round(de, 6)
        if name in derived:
            entry["De_ev"] = round(derived[name], 6)
        if name in experiment:
            entry["De_experiment_ev"] = round(experiment[name], 6)
        out["species"][name] = entry
    return out


def write(scratch, level, path):
    data = document(collect(scratch), level)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=1, sort_keys=False)
        f.write("\n")
    os.replace(tmp, path)
