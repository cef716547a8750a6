"""Experimental well depths of the carbon/hydrogen species of the G2 set.

The data are ASE's G2 thermochemistry tables (ase.data.g2, which joins
ase.data.g2_1 and ase.data.g2_2): enthalpies of formation at 298 K, zero-point
energies and thermal corrections H(298) - H(0), all in kcal/mol, with the atoms'
0 K enthalpies of formation and the elements' thermal corrections per atom.
"""

from ase import Atoms
from ase.data import g2
from ase.units import kcal, mol

KCAL_PER_MOL = kcal / mol  # eV

# The model has no spin states: of the two methylene states the triplet ground
# state stays, the singlet is left out.
EXCLUDED = ("CH2_s1A1d",)


def symbols_of(entry):
    return Atoms(entry["symbols"]).get_chemical_symbols()


def species_names():
    """G2 species made of carbon and hydrogen only, with two or more atoms, in the table's order."""
    names = []
    for name, entry in g2.data.items():
        symbols = symbols_of(entry)
        if len(symbols) >= 2 and set(symbols) <= {"C", "H"} and name not in EXCLUDED:
            names.append(name)
    return names


def well_depth(name, data=g2.data):
    """De in eV: sum of the atoms' dHf(0 K) - dHf(0 K, molecule) + ZPE, where
    dHf(0 K, molecule) = dHf(298 K) - [H298 - H0](molecule) + sum over its atoms of
    the elements' [H298 - H0] per atom."""
    entry = data[name]
    symbols = symbols_of(entry)
    atoms_0k = sum(data[s]["enthalpy"] for s in symbols)
    elements_thermal = sum(data[s]["thermal correction"] for s in symbols)
    molecule_0k = entry["enthalpy"] - entry["thermal correction"] + elements_thermal
    return (atoms_0k - molecule_0k + entry["ZPE"]) * KCAL_PER_MOL


def reference_geometry(name, data=g2.data):
    """The G2 reference geometry as an Atoms object."""
    entry = data[name]
    return Atoms(entry["symbols"], positions=entry["positions"])


def description(name, data=g2.data):
    return data[name]["description"]
