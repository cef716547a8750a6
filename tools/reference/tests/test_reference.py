"""The reference tool: its species table, the well depths it derives from reaction
energies, and one real psi4 run on a tiny molecule and basis."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from collections import Counter

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import assemble  # noqa: E402
import psi4_job  # noqa: E402
import training_set  # noqa: E402
from ase.units import Hartree  # noqa: E402


def composition(name):
    return Counter(training_set.build(name).get_chemical_symbols())


class SpeciesTable(unittest.TestCase):
    def test_every_reaction_conserves_atoms_and_uses_partners_known_before_it(self):
        order = list(training_set.TABLE)
        for name, (klass, role, _, left, right) in training_set.TABLE.items():
            if left is None or role is None:
                continue
            with self.subTest(name=name):
                before = composition(name)
                for m, c in left.items():
                    before.update({k: c * v for k, v in composition(m).items()})
                after = Counter()
                for m, c in right.items():
                    after.update({k: c * v for k, v in composition(m).items()})
                self.assertEqual(before, after)
                for m in [*left, *right]:
                    partner = training_set.TABLE[m]
                    self.assertTrue(partner[0] == training_set.G2_CLASS or order.index(m) < order.index(name),
                                    f"{m} is neither G2 nor listed before {name}")

    def test_every_class_keeps_a_member_out_of_training(self):
        for klass in training_set.CLASSES:
            roles = [row[1] for row in training_set.TABLE.values() if row[0] == klass]
            with self.subTest(klass=klass):
                self.assertIn(training_set.TRAIN, roles)
                self.assertIn(training_set.HELD_OUT, roles)

    def test_starting_geometries_have_one_carbon_per_hydrogen_and_no_clashes(self):
        for name in training_set.TABLE:
            atoms = training_set.build(name)
            d = atoms.get_all_distances()
            np.fill_diagonal(d, np.inf)
            carbons = [i for i, a in enumerate(atoms) if a.symbol == "C"]
            with self.subTest(name=name):
                self.assertGreater(d.min(), 1.0)
                for h in (i for i, a in enumerate(atoms) if a.symbol == "H" and len(atoms) > 2):
                    self.assertEqual(sum(d[h, c] < 1.2 for c in carbons), 1)
                # Each carbon has a carbon neighbour, unless it is the only one.
                for c in carbons if len(carbons) > 1 else []:
                    self.assertTrue(any(d[c, o] < 1.65 for o in carbons))

    def test_radicals_are_doublets(self):
        cases = {"allyl": 2, "phenyl": 2, "benzyl": 2, "toluene": 1, "naphthalene": 1, "CH3": 2}
        for name, expected in cases.items():
            with self.subTest(name=name):
                self.assertEqual(training_set.multiplicity(training_set.build(name)), expected)


class Derivation(unittest.TestCase):
    experiment = {"CH4": 18.0, "CH3": 13.0, "C6H6": 59.0, "C2H6": 31.0, "C3H8": 43.0}

    def test_de_adds_the_reaction_energy_to_the_partners_and_chains_through_derived_partners(self):
        # toluene + CH4 -> C6H6 + C2H6 and benzyl + CH4 -> toluene + CH3, with reaction energies of
        # 0.01 and -0.02 hartree.
        energies = {"CH4": -40.0, "CH3": -39.0, "C6H6": -232.0, "C2H6": -79.0}
        energies["toluene"] = energies["C6H6"] + energies["C2H6"] - energies["CH4"] - 0.01
        energies["benzyl"] = energies["toluene"] + energies["CH3"] - energies["CH4"] + 0.02
        derived = assemble.derive(energies, self.experiment)
        toluene = 59.0 + 31.0 - 18.0 + 0.01 * Hartree
        self.assertAlmostEqual(derived["toluene"], toluene, places=9)
        self.assertAlmostEqual(derived["benzyl"], toluene + 13.0 - 18.0 - 0.02 * Hartree, places=9)

    def test_a_species_with_a_member_missing_gets_no_de(self):
        energies = {"CH4": -40.0, "CH3": -39.0, "C6H6": -232.0, "benzyl": -270.0}
        self.assertEqual(assemble.derive(energies, self.experiment), {})


TINY = psi4_job.Level("scf", "sto-3g", "scf", "sto-3g")


class Psi4Run(unittest.TestCase):
    def test_hydrogen_molecule_optimised_and_resumed(self):
        with tempfile.TemporaryDirectory() as scratch:
            directory = os.path.join(scratch, "H2")
            result = psi4_job.run(directory, TINY, ["H", "H"], [[0, 0, 0], [0, 0, 0.8]], 1, threads=1)
            r = np.linalg.norm(np.subtract(result["geometry"][0][1:], result["geometry"][1][1:]))
            # Hartree-Fock in the minimal basis: 0.712 A and -1.1175 hartree (1.346 bohr, the textbook value).
            self.assertAlmostEqual(r, 0.712, delta=0.002)
            self.assertAlmostEqual(result["energy"], -1.1175, delta=2e-4)
            self.assertEqual(result["level"], TINY.describe())
            self.assertFalse(os.path.exists(os.path.join(directory, psi4_job.CLAIM)))
            # A second run finds the result and starts no program ("false" would fail).
            again = psi4_job.run(directory, TINY, ["H", "H"], [[0, 0, 0], [0, 0, 0.8]], 1, threads=1, program="false")
            self.assertEqual(again["energy"], result["energy"])
            # A result made at another level is not taken.
            other = psi4_job.Level("scf", "6-31G", "scf", "6-31G")
            with self.assertRaises(RuntimeError):
                psi4_job.run(directory, other, ["H", "H"], [[0, 0, 0], [0, 0, 0.8]], 1, threads=1, program="false")

    def test_a_radical_runs_unrestricted_and_keeps_its_symmetry(self):
        with tempfile.TemporaryDirectory() as scratch:
            atoms = training_set.build("CH3")
            atoms.positions[0, 2] += 0.2  # pyramidalised start
            result = psi4_job.run(os.path.join(scratch, "CH3"), TINY, atoms.get_chemical_symbols(), atoms.positions,
                                  2, threads=1)
            with open(os.path.join(scratch, "CH3", "output.dat")) as f:
                self.assertIn("UHF", f.read())
            xyz = np.array([row[1:] for row in result["geometry"]])
            lengths = np.linalg.norm(xyz[1:] - xyz[0], axis=1)
            self.assertTrue(np.all((lengths > 1.05) & (lengths < 1.11)), lengths)
            self.assertAlmostEqual(np.ptp(lengths), 0.0, delta=1e-4)
            # The single point is taken at the optimised geometry: at the same level, the same energy.
            self.assertAlmostEqual(result["energy"], result["optimisation_energy"], delta=1e-7)

    def test_a_failed_run_raises_and_leaves_no_result(self):
        with tempfile.TemporaryDirectory() as scratch:
            directory = os.path.join(scratch, "bad")
            with self.assertRaises(RuntimeError):
                # A multiplicity that two electrons cannot have.
                psi4_job.run(directory, TINY, ["H", "H"], [[0, 0, 0], [0, 0, 0.8]], 4, threads=1)
            self.assertFalse(os.path.exists(os.path.join(directory, psi4_job.RESULT)))
            self.assertFalse(os.path.exists(os.path.join(directory, psi4_job.CLAIM)))


class Claims(unittest.TestCase):
    def test_a_species_held_by_a_live_run_is_left_and_one_of_a_dead_run_taken_over(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        cases = [("held by a live process", os.getppid(), False), ("held by a process that has gone", dead.pid, True)]
        for name, holder, taken in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                with open(os.path.join(scratch, psi4_job.CLAIM), "w") as f:
                    f.write(str(holder))
                self.assertEqual(psi4_job.claim(scratch), taken)
                with open(os.path.join(scratch, psi4_job.CLAIM)) as f:
                    self.assertEqual(int(f.read()), os.getpid() if taken else holder)

    def test_a_live_claim_keeps_a_run_from_starting_psi4(self):
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, psi4_job.CLAIM), "w") as f:
                f.write(str(os.getppid()))
            # "false" as the program: starting it would raise.
            self.assertIsNone(psi4_job.run(scratch, TINY, ["H", "H"], [[0, 0, 0], [0, 0, 0.8]], 1, threads=1,
                                           program="false"))


    def test_an_unstamped_result_counts_only_beside_the_input_of_this_level(self):
        h2 = (["H", "H"], [[0, 0, 0], [0, 0, 0.74]], 1)
        other = psi4_job.Level("scf", "6-31G", "scf", "6-31G")
        for name, written_by, kept in (("same input", TINY, True), ("input of another level", other, False)):
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                with open(os.path.join(scratch, "input.dat"), "w") as f:
                    f.write(psi4_job.input_text(written_by, *h2))
                with open(os.path.join(scratch, psi4_job.RESULT), "w") as f:
                    json.dump({"energy": -1.1, "optimisation_energy": -1.1, "geometry": [], "psi4_version": "1.3.2"},
                              f)
                if kept:
                    result = psi4_job.run(scratch, TINY, *h2, threads=1, program="false")
                    self.assertEqual(result["level"], TINY.describe())
                else:
                    with self.assertRaises(RuntimeError):
                        psi4_job.run(scratch, TINY, *h2, threads=1, program="false")


class DataFile(unittest.TestCase):
    def test_written_file_carries_provenance_and_the_method_error(self):
        with tempfile.TemporaryDirectory() as scratch:
            fake = {"CH4": -40.5, "CH3": -39.8, "C2H6": -79.8, "C2H5": -79.135}
            for name, e in fake.items():
                os.makedirs(os.path.join(scratch, name))
                atoms = training_set.build(name)
                with open(os.path.join(scratch, name, psi4_job.RESULT), "w") as f:
                    json.dump({"energy": e, "optimisation_energy": e, "psi4_version": "1.3.2",
                               "geometry": [[a.symbol, *a.position] for a in atoms]}, f)
            path = os.path.join(scratch, "data", "reference.json")
            assemble.write(scratch, TINY, path)
            with open(path) as f:
                data = json.load(f)
            ethyl = data["species"]["C2H5"]
            self.assertEqual(data["level"], TINY.describe())
            self.assertEqual(data["psi4"], ["1.3.2"])
            self.assertEqual(len(ethyl["geometry_angstrom"]), 7)
            expected = (-79.8 - 39.8 + 40.5 + 79.135) * Hartree
            self.assertAlmostEqual(ethyl["reaction_energy_ev"], expected, places=5)
            self.assertAlmostEqual(ethyl["De_ev"] - ethyl["De_experiment_ev"],
                                   expected + data["species"]["C2H6"]["De_experiment_ev"] + 13.333014 - 18.220655
                                   - ethyl["De_experiment_ev"], places=4)
            self.assertTrue(all("source" in c for c in data["condensed"]))


if __name__ == "__main__":
    unittest.main()
