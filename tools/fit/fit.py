#!/usr/bin/python3
"""Fits the correction-spline knots of covmd's carbon-hydrogen model to the
experimental well depths of the G2 hydrocarbons and writes the spline files.

    /usr/bin/python3 tools/fit/fit.py --build build --output md/Spline    (make fit)

Every residual evaluation relaxes each molecule with covmd (run mode 6) from its
G2 reference geometry, so energies and bond lengths are those of the relaxed
molecules at the current knots; SciPy's least squares moves the knots until
they stop changing.
"""

import argparse
import copy
import os
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares

import covmd_run
import environments
import knots
import model
import reference_data
import report
import structures
import targets

# Weight of a bond-length error against a well-depth error (eV per A), of the
# ethylene twist, and the pull of every knot towards zero (eV per unit knot
# value), which settles the knot combinations no target tells apart.
BOND_WEIGHT = 3.0
TWIST_WEIGHT = 1.0
RIDGE = 0.05
# The widest fit's ridge, and the knot change its trust region starts from.
WIDEST_RIDGE = 0.01
WIDEST_TRUST = 0.05
STEP = 1e-3  # finite-difference step of the knot values
HOLD_OUT = ("trans-butane", "isobutane", "isobutene", "2-butyne", "cyclobutane")
# Weights of the condensed-carbon targets: per eV of vacancy formation energy
# (its published values spread by a few tenths of an eV) and per eV/A of edge
# energy (an edge of 10 A turns 0.1 eV/A into 1 eV).
DEFECT_WEIGHT = {"diamond vacancy": 0.3, "graphene zigzag edge": 3.0, "graphene armchair edge": 3.0}


def defect_bond_readers():
    readers = []
    for symbols, positions, box, _ in structures.defects().values():
        env = environments.Environments(symbols, positions, box)
        readers.extend(env.bond_knots(i, j) for i, j in env.bonds())
    return readers


def free_knots(species, fixed, defects=False):
    """Knots the fit moves: the P knots the molecules read and the F (and, with
    --split, S) knots that two or more molecules (or, with `defects`, a defect of
    condensed carbon) read, none the crystals read, and the ethylene twist's T.
    An F or S knot whose bonds are a
    combination of those of knots already chosen adds nothing a target could tell
    apart and stays zero; F knots of few bonds are taken first, so that the ones
    left out are the broad baselines the P knots already carry."""
    readers = {}
    for s in species:
        for key in s.knots:
            readers.setdefault(key, []).append(s.name)
    bonds = [keys for s in species for keys in s.bond_readers]
    if defects:
        for key in model.defect_knots():
            readers.setdefault(key, []).extend(["defect", "defect"])
        bonds += defect_bond_readers()
    candidates = [k for k, names in readers.items()
                  if k not in fixed and (k[0] == "P" or (k[0] in "FS" and k[1] != "hh" and len(names) >= 2))]
    candidates.sort(key=lambda k: (k[0] != "P", len(readers[k]), knots.sort_order(k)))
    chosen, columns = [], []
    for key in candidates:
        column = np.array([keys.count(key) for keys in bonds], dtype=float)
        if np.linalg.matrix_rank(np.column_stack(columns + [column])) > len(columns):
            chosen.append(key)
            columns.append(column)
    return sorted(chosen + [model.TWIST_KNOT], key=knots.sort_order)


def movable_knots(species, fixed, defects=False):
    """Every P and F knot the species (and, with `defects`, the defects of condensed carbon) read that the
    crystals do not, and the ethylene twist's T: the widest choice of free knots the model's form allows. The
    other T knots act only on twisted multiple bonds, which no other target holds."""
    keys = {k for s in species for k in s.knots if k not in fixed and k[0] != "T"}
    if defects:
        keys |= {k for k in model.defect_knots() if k not in fixed and k[0] != "T"}
    return sorted(keys | {model.TWIST_KNOT}, key=knots.sort_order)


class Fit:
    """Least squares of the knots `free` on the well depths and bond lengths of
    `species`, the ethylene twist and, given `defect_targets` (name -> value), the
    condensed-carbon defects; `ridge` pulls every knot towards zero."""

    def __init__(self, covmd, species, free, defect_targets=None, ridge=RIDGE):
        self.covmd = covmd
        self.ridge = ridge
        self.species = species
        self.free = free
        self.defect_targets = defect_targets or {}
        self.defect_knots = model.defect_knots() if self.defect_targets else set()
        self.ethylene = next(s for s in species if s.name == "C2H4")
        self.cache = None
        self.linear = None  # (x, Jacobian, residuals) of the last check step

    def values(self, x):
        return dict(zip(self.free, np.round(x, 12)))

    def residuals_of(self, result, x):
        rows = [s.weight * (-result.energy[s.name] - s.well_depth) for s in self.species]
        rows.append(TWIST_WEIGHT * (model.twist_barrier(result) - model.TWIST_TARGET))
        for s in self.species:
            error = s.bond_lengths(result.positions[s.name]) - s.reference_lengths
            rows.extend(BOND_WEIGHT * error[b] for b, ring in zip(s.distinct, s.ring) if not ring)
        for name, target in self.defect_targets.items():
            rows.append(DEFECT_WEIGHT[name] * (result.defects[name] - target))
        rows.extend(self.ridge * np.asarray(x))
        return np.array(rows)

    def row_owners(self):
        """What each residual row belongs to: a species' name, the twisted ethylene, a defect's name, or None
        for the ridge."""
        owners = [s.name for s in self.species] + [model.TWISTED]
        for s in self.species:
            owners.extend(s.name for b, ring in zip(s.distinct, s.ring) if not ring)
        return owners + list(self.defect_targets) + [None] * len(self.free)

    def pulls(self, x, group):
        """How hard each group of rows pulls on each knot at x: minus the group's share of the gradient of
        half the squared residuals (eV^2 per unit knot value; positive: the group wants the knot raised).
        `group` maps a row's owner to its group."""
        if self.linear is None or not np.array_equal(self.linear[0], x):
            self.linear = (np.array(x), self.jac(x), self.fun(x))
        _, jacobian, residuals = self.linear
        out = {}
        for row, owner in enumerate(self.row_owners()):
            if owner is None:
                continue
            g = group(owner)
            for k, key in enumerate(self.free):
                out.setdefault(key, {}).setdefault(g, 0.0)
                out[key][g] -= jacobian[row, k] * residuals[row]
        return out

    def without(self, x, names):
        """Knot values of the fit without the species `names`, one Gauss-Newton step from the solution x of
        the full fit: the Jacobian at x with the rows of those species taken out. A knot only they read
        keeps only its ridge row and goes to zero, as in a fit that never saw them."""
        if self.linear is None or not np.array_equal(self.linear[0], x):
            self.linear = (np.array(x), self.jac(x), self.fun(x))
        _, jacobian, residuals = self.linear
        keep = np.array([owner not in names for owner in self.row_owners()])
        step = np.linalg.lstsq(jacobian[keep], -residuals[keep], rcond=None)[0]
        return self.values(np.round(np.asarray(x) + step, knots.DECIMALS))

    def result_at(self, x):
        if self.cache is None or not np.array_equal(self.cache[0], x):
            result = self.covmd.evaluate(self.values(x), self.species)
            result.defects = self.covmd.defect_energies() if self.defect_targets else {}
            self.cache = (np.array(x), result)
        return self.cache[1]

    def fun(self, x):
        return self.residuals_of(self.result_at(x), x)

    def fun_or_infinite(self, x):
        """fun, or infinite residuals where a molecule has no finite energy: from such a trial step the
        trust-region solver shrinks its region and tries again."""
        try:
            return self.fun(x)
        except covmd_run.NonFinite:
            return np.full(len(self.row_owners()), np.inf)

    def jac(self, x):
        """Forward differences; a knot change re-relaxes only the structures that read the knot."""
        base = self.result_at(x)
        r0 = self.residuals_of(base, x)
        columns = []
        for k, key in enumerate(self.free):
            xk = np.array(x)
            xk[k] += STEP
            self.covmd.load(self.values(xk))
            result = copy.deepcopy(base)
            jobs = [(s.name, s.symbols, s.reference.positions) for s in self.species if key in s.knots]
            if key == model.TWIST_KNOT or key in self.ethylene.knots:
                e = self.ethylene
                jobs.append((model.TWISTED, e.symbols, model.structures.twisted(e.symbols, e.reference.positions)))
            self.covmd.relax_all(jobs, result)
            if key in self.defect_knots:
                result.defects = self.covmd.defect_energies()
            columns.append((self.residuals_of(result, xk) - r0) / STEP)
        return np.array(columns).T

    def solve(self, log, start=None, rounds=5, trust=None):
        """The fitted knot values, from zero or from the values of `start` (key -> value). Each round
        rounds the knots and starts the least squares again from there, until a round moves no knot.
        Given `trust` (a knot change), a trust region of about that size per knot replaces
        Levenberg-Marquardt's first long steps, which throw weakly held knots to values where a
        molecule's energy is no longer finite."""
        start = start or {}
        x = np.array([start.get(k, 0.0) for k in self.free])
        for round_ in range(1, rounds + 1):
            if trust is None:
                solution = least_squares(self.fun, x, jac=self.jac, method="lm", xtol=1e-8, ftol=1e-10, gtol=1e-10,
                                         max_nfev=40)
            else:
                solution = least_squares(self.fun_or_infinite, x, jac=self.jac, method="trf", x_scale=trust,
                                         xtol=1e-6, ftol=1e-8, max_nfev=40)
            rounded = np.round(solution.x, knots.DECIMALS)
            change = np.max(np.abs(rounded - x))
            log(f"least squares round {round_}: {solution.nfev} evaluations, cost {solution.cost:.6f}, "
                f"largest knot change {change:.6f}")
            x = rounded
            if change < 10.0 ** -knots.DECIMALS:
                break
        return self.values(x)


class Trial:
    """The fit that trains on the reference set too: its knots, its evaluation of
    every molecule (defects included), per class the evaluation of the fit made
    without that class, how hard each class pulls on each knot, and the widest
    fit's knots and evaluation."""

    def __init__(self, values, result, left_out, pulls, widest_values, widest):
        self.values = values
        self.result = result
        self.left_out = left_out
        self.pulls = pulls  # knot -> class -> pull at the reference fit
        self.widest_values = widest_values
        self.widest = widest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build directory holding covmd and covmd-splines")
    parser.add_argument("--output", default="md/Spline", help="directory for the spline files, knots.txt and FIT.md")
    parser.add_argument("--reference", default=reference_data.PATH, help="the reference data file of make reference")
    parser.add_argument("--land", choices=("g2", "reference"), default="g2",
                        help="which fit the spline files get: the G2 fit or the fit with the reference set")
    parser.add_argument("--no-hold-out", action="store_true", help="skip the check fits")
    parser.add_argument("--split", action="store_true",
                        help="every fit also moves the split conjugation knots (written to conj_split.d)")
    args = parser.parse_args()
    environments.SPLIT = args.split
    # The covmd package of the same build writes the coord.d files.
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    program = os.path.abspath(os.path.join(args.build, "covmd"))
    splines_tool = os.path.abspath(os.path.join(args.build, "covmd-splines"))
    data = reference_data.load(args.reference)
    g2 = [model.g2_species(n) for n in targets.species_names()]
    trained = reference_data.species(data, reference_data.TRAIN)
    held = reference_data.species(data, reference_data.HELD_OUT)
    defect_targets = reference_data.defect_targets(data)
    fixed = model.crystal_knots()

    with tempfile.TemporaryDirectory(prefix="covmd-fit-") as scratch:
        covmd = model.Model(program, splines_tool, scratch)
        log = lambda line: print(line, flush=True)
        everything = g2 + trained + held
        neutral = covmd.evaluate({}, everything)
        neutral.defects = covmd.defect_energies({})

        # The G2 fit: the well depths, bonds and twist of the G2 molecules alone.
        # Levenberg-Marquardt's first long steps throw the split knots to where a molecule's energy is not
        # finite; a trust region keeps them near.
        trust = WIDEST_TRUST if args.split else None
        fit = Fit(covmd, g2, free_knots(g2, fixed))
        log(f"fitting {len(fit.free)} knots to {len(g2)} molecules")
        values = fit.solve(log, trust=trust)
        fitted = covmd.evaluate(values, everything)
        fitted.defects = covmd.defect_energies(values)
        hold_out = None
        if not args.no_hold_out:
            kept = [s for s in g2 if s.name not in HOLD_OUT]
            check = Fit(covmd, kept, free_knots(kept, fixed))
            log(f"check fit without {', '.join(HOLD_OUT)}: {len(check.free)} knots")
            check_values = check.solve(log, trust=trust)
            hold_out = (check_values, covmd.evaluate(check_values, g2, twist=False))

        # The fit with the reference set: G2, the training members of every class and the defects,
        # started from the G2 fit; and each class left out in turn, started from the full one.
        species = g2 + trained
        trial_fit = Fit(covmd, species, free_knots(species, fixed, defects=True), defect_targets)
        log(f"fitting {len(trial_fit.free)} knots to {len(species)} molecules and {len(defect_targets)} defects")
        trial_values = trial_fit.solve(log, start=values, trust=trust)
        trial_result = covmd.evaluate(trial_values, everything)
        trial_result.defects = covmd.defect_energies(trial_values)
        left_out = {}
        if not args.no_hold_out:
            x = np.array([trial_values[k] for k in trial_fit.free])
            for klass in reference_data.classes(trained):
                out = [s for s in trained if s.klass == klass]
                log(f"check fit without the {klass}")
                without = trial_fit.without(x, {s.name for s in out})
                left_out[klass] = covmd.evaluate(without, out, twist=False)
        klass_of = {s.name: s.klass for s in species}
        klass_of[model.TWISTED] = "G2"
        pulls = trial_fit.pulls(np.array([trial_values[k] for k in trial_fit.free]),
                                lambda owner: klass_of.get(owner, "condensed carbon"))
        # The widest fit: every knot the form lets a fit move, a ridge that only settles what no target
        # tells apart; no other choice of free knots fits these targets better at these weights.
        widest_fit = Fit(covmd, species, movable_knots(species, fixed, defects=True), defect_targets,
                         ridge=WIDEST_RIDGE)
        log(f"widest fit: {len(widest_fit.free)} knots")
        widest_values = widest_fit.solve(log, start=trial_values, rounds=3, trust=WIDEST_TRUST)
        widest = covmd.evaluate(widest_values, everything)
        widest.defects = covmd.defect_energies(widest_values)
        trial = Trial(trial_values, trial_result, left_out, pulls, widest_values, widest)

        landed = values if args.land == "g2" else trial_values
        crystals = covmd.crystal_energies(landed)
        text = report.markdown(g2, trained, held, values, fixed, neutral, fitted, crystals, hold_out, HOLD_OUT,
                               trial, data, args.land)
        os.makedirs(args.output, exist_ok=True)
        knots.write_splines(splines_tool, os.path.join(args.output, "knots.txt"), args.output, landed,
                            header=report.TABLE_HEADER)
    with open(os.path.join(args.output, "FIT.md"), "w") as f:
        f.write(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
