"""The quantum-chemical reference set beside G2: well depths derived from psi4
reaction energies anchored on the G2 experimental De (tools/reference/, `make
reference`), read from the committed data file.

Each species carries its class and its role: "train" species join the fit,
"held-out" ones are only measured against. Species whose reaction is not yet
complete (no De in the file) are left out.
"""

import json
import os

from ase import Atoms

import model

# Weight of a computed well depth against an experimental G2 one: the reference
# method's error on G2 (about 0.06 eV rms) is about twice the spread of the G2
# experimental values.
WEIGHT = 0.5
PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference", "data", "reference.json")
TRAIN, HELD_OUT = "train", "held-out"


def load(path=PATH):
    with open(path) as f:
        return json.load(f)


def species(data, role):
    """Species of the given role that have a De, in the file's order."""
    out = []
    for name, entry in data["species"].items():
        if entry.get("role") != role or "De_ev" not in entry:
            continue
        symbols = [row[0] for row in entry["geometry_angstrom"]]
        positions = [row[1:] for row in entry["geometry_angstrom"]]
        out.append(model.Species(name, Atoms(symbols, positions=positions), entry["De_ev"], klass=entry["class"],
                                 description=f"{entry['class']}, {data['level']['energy']} reaction",
                                 weight=WEIGHT))
    return out


def classes(species_list):
    """Class names in first-seen order."""
    seen = []
    for s in species_list:
        if s.klass not in seen:
            seen.append(s.klass)
    return seen


def defect_targets(data):
    """Published values for the condensed-carbon defects: name -> value."""
    return {entry["name"]: entry["value"] for entry in data.get("condensed", [])}
