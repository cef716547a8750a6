"""The fit's view of covmd: relaxed well depths, bond lengths and the ethylene
twist for a given set of knot values."""

import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import covmd_run
import environments
import knots
import structures
import targets

TWISTED = "C2H4-twisted"
TWIST_TARGET = 2.8  # eV, ethylene turned by 90 degrees about C=C
TWIST_KNOT = ("T", "tors", 3, 3, 1)  # the knot twisted ethylene reads


class Species:
    """One molecule: its well depth, reference geometry and knots. `klass` names its
    class ("G2" for the G2 molecules), `description` says what it is and `weight`
    weighs its well depth in a fit."""

    def __init__(self, name, reference, well_depth, klass="G2", description="", weight=1.0):
        self.name = name
        self.weight = weight
        self.reference = reference
        self.symbols = self.reference.get_chemical_symbols()
        self.well_depth = well_depth
        self.klass = klass
        self.description = description
        env = environments.Environments(self.symbols, self.reference.positions)
        if env.partial:
            raise RuntimeError(f"{name}: neighbours inside a cut-off region {env.partial}")
        self.bonds = env.bonds()
        self.knots = env.knot_counts()
        self.reference_lengths = self.bond_lengths(self.reference.positions)
        # One bond of each set of symmetry-equivalent ones: same atoms, length and knots.
        seen = {}
        for b, (i, j) in enumerate(self.bonds):
            signature = (self.symbols[i] + self.symbols[j], round(self.reference_lengths[b], 3),
                         tuple(sorted(env.bond_knots(i, j))))
            seen.setdefault(signature, b)
        self.distinct = sorted(seen.values())
        # The bent bonds of three- and four-membered rings: their lengths follow the
        # angular terms, which no knot touches.
        self.ring = [env.in_small_ring(*self.bonds[b]) for b in self.distinct]
        self.bond_readers = [env.bond_knots(i, j) for i, j in self.bonds]

    def bond_lengths(self, positions):
        return np.array([np.linalg.norm(positions[i] - positions[j]) for i, j in self.bonds])


def g2_species(name):
    """A G2 molecule with its experimental De and G2 reference geometry."""
    return Species(name, targets.reference_geometry(name), targets.well_depth(name),
                   description=targets.description(name))


def defect_knots():
    """The knots the vacancy and the graphene edges read."""
    keys = set()
    for symbols, positions, box, _ in structures.defects().values():
        keys.update(environments.Environments(symbols, positions, box).knot_counts())
    return keys


def crystal_knots():
    """The knots diamond and graphene read."""
    keys = set()
    for build in (structures.diamond, structures.graphene):
        symbols, positions, box = build()
        keys.update(environments.Environments(symbols, positions, box).knot_counts())
    return keys


class Result:
    """covmd's values for one set of knots."""

    def __init__(self):
        self.energy = {}  # relaxed total energy of each molecule (eV)
        self.positions = {}


class Model:
    """covmd runs in a scratch tree; `workers` relaxations run at a time, each its
    own covmd process in its own directory, so the order they finish in changes
    nothing."""

    def __init__(self, program, splines_tool, scratch, workers=4):
        self.program = program
        self.splines_tool = splines_tool
        self.scratch = scratch
        self.pool = ThreadPoolExecutor(max_workers=workers)

    def load(self, values):
        """Makes `values` (key -> knot value) the spline files of the scratch runs."""
        knots.write_splines(self.splines_tool, os.path.join(self.scratch, "knots.txt"),
                            os.path.join(self.scratch, "md", "Spline"), values)

    def relax(self, name, symbols, positions, result):
        self.relax_all([(name, symbols, positions)], result)

    def relax_all(self, jobs, result):
        """Relaxes every (name, symbols, positions) of `jobs` into `result`."""
        done = self.pool.map(lambda job: covmd_run.relax(self.program, self.scratch, *job), jobs)
        for (name, _, _), (energy, positions) in zip(jobs, done):
            result.energy[name], result.positions[name] = energy, positions

    def evaluate(self, values, species, twist=True):
        """Relaxes every species from its reference geometry (and twisted ethylene) with `values`."""
        self.load(values)
        result = Result()
        jobs = [(s.name, s.symbols, s.reference.positions) for s in species]
        for s in species:
            if s.name == "C2H4" and twist:
                jobs.append((TWISTED, s.symbols, structures.twisted(s.symbols, s.reference.positions)))
        self.relax_all(jobs, result)
        return result

    def crystal_energies(self, values=None):
        """Static energies per atom (eV) of the perfect crystals, with `values` loaded first if given."""
        if values is not None:
            self.load(values)
        out = {}
        for name, build in (("diamond", structures.diamond), ("graphene", structures.graphene)):
            symbols, positions, box = build()
            out[name] = covmd_run.static_energy_per_atom(self.program, self.scratch, name, symbols, positions, box)
        return out

    def defect_energies(self, values=None):
        """The diamond vacancy's formation energy (eV) and the bare graphene edges' energies (eV/A), relaxed,
        against the perfect crystals; with `values` loaded first if given."""
        crystals = self.crystal_energies(values)
        out = {}
        jobs, boxes = [], {}
        for name, (symbols, positions, box, length) in structures.defects().items():
            jobs.append((name, symbols, positions, box))
            boxes[name] = length
        done = self.pool.map(lambda job: covmd_run.relax(self.program, self.scratch, *job), jobs)
        for (name, symbols, _, _), (energy, _) in zip(jobs, done):
            reference = crystals["diamond" if name == "diamond vacancy" else "graphene"] * len(symbols)
            excess = energy - reference
            out[name] = excess if boxes[name] is None else excess / (2 * boxes[name])
        return out


def twist_barrier(result):
    return result.energy[TWISTED] - result.energy["C2H4"]
