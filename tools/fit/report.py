"""FIT.md: what the fitted set reproduces, and which knots it sets."""

from collections import Counter

import ase
import numpy as np

import knots
import model
import structures

TABLE_HEADER = ("Knots of the fitted hydrocarbon set, made by make fit (tools/fit/fit.py); see FIT.md.",
                "Turned into the five spline files by: covmd-splines knots.txt -o md/Spline")
BOND_TOLERANCE = 0.03  # A
BOND_LIMIT = 0.06  # A


def knot_label(key):
    if key[0] == "P":
        partner = "C" if key[1] == 1 else "H"
        return f"P, partner {partner}, {key[2] - 1} H + {key[3] - 1} C"
    name = {"cc": "F C-C", "ch": "F C-H", "hh": "F H-H", "tors": "T"}[key[1]]
    return f"{name} ({key[2]}, {key[3]}, {key[4]})"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines.extend("| " + " | ".join(r) + " |" for r in rows)
    return lines


def rms(values):
    return float(np.sqrt(np.mean(np.square(values))))


def energy_section(species, neutral, fitted, hold_out, held):
    errors = {s.name: -fitted.energy[s.name] - s.well_depth for s in species}
    rows = []
    for s in species:
        row = [s.name, s.description, f"{s.well_depth:.3f}", f"{-neutral.energy[s.name]:.3f}",
               f"{-fitted.energy[s.name]:.3f}", f"{errors[s.name]:+.3f}"]
        rows.append(row)
    e = list(errors.values())
    worst = max(errors, key=lambda n: abs(errors[n]))
    lines = ["## Well depths", "",
             "De of every G2 species made of carbon and hydrogen with two or more atoms (singlet CH2 aside:",
             "the model has no spin states), relaxed by covmd in run mode 6 from the G2 reference geometry.", ""]
    lines += table(["species", "G2 description", "experiment De (eV)", "covmd, neutral set (eV)",
                    "covmd, fitted set (eV)", "error (eV)"], rows)
    n_e = [-neutral.energy[s.name] - s.well_depth for s in species]
    lines += ["", f"Fitted set: rms error {rms(e):.3f} eV, worst {abs(errors[worst]):.3f} eV ({worst}); "
                  f"neutral set: rms {rms(n_e):.3f} eV, worst {max(abs(x) for x in n_e):.3f} eV.", ""]
    if hold_out is not None:
        check = hold_out[1]
        out = [-check.energy[n] - s.well_depth for s in species for n in [s.name] if n in held]
        kept = [-check.energy[s.name] - s.well_depth for s in species if s.name not in held]
        lines += [f"Hold-out check: a second fit without {', '.join(held)} gives rms {rms(kept):.3f} eV on the "
                  f"molecules it was fitted to and, on the held-out ones, "
                  + ", ".join(f"{n} {-check.energy[n] - next(s.well_depth for s in species if s.name == n):+.3f}"
                              for n in held) + f" eV (rms {rms(out):.3f} eV).", ""]
    return lines


def bond_section(species, fitted):
    rows, deviations, open_deviations = [], [], []
    for s in species:
        lengths = s.bond_lengths(fitted.positions[s.name])
        for b, ring in zip(s.distinct, s.ring):
            i, j = s.bonds[b]
            d = lengths[b] - s.reference_lengths[b]
            deviations.append(d)
            if not ring:
                open_deviations.append(d)
            rows.append([s.name, f"{s.symbols[i]}{i + 1}-{s.symbols[j]}{j + 1}" + (" (ring)" if ring else ""),
                         f"{s.reference_lengths[b]:.3f}", f"{lengths[b]:.3f}", f"{d:+.3f}"])

    def summary(values, what):
        a = np.abs(values)
        return (f"{what}: {len(a)} bonds, {100.0 * np.mean(a <= BOND_TOLERANCE):.0f} % within {BOND_TOLERANCE} A, "
                f"{int(np.sum(a > BOND_LIMIT))} off by more than {BOND_LIMIT} A, largest {a.max():.3f} A.")

    lines = ["## Bond lengths", "",
             "One bond of each set of symmetry-equivalent bonds, relaxed by covmd, against the G2 reference",
             "geometry. Bonds closing a three- or four-membered ring are marked, and the fit does not weigh them.", ""]
    lines += table(["species", "bond", "G2 reference (A)", "covmd (A)", "difference (A)"], rows)
    lines += ["", summary(deviations, "All bonds"), "", summary(open_deviations, "Bonds outside small rings"), ""]
    lines += ring_bond_notes(species, fitted)
    return lines


def bond_label(s, b):
    i, j = s.bonds[b]
    return f"{s.name} {s.symbols[i]}{i + 1}-{s.symbols[j]}{j + 1}"


def knot_list(keys):
    counts = Counter(keys)
    return [knot_label(k) + (f" (x{n})" if n > 1 else "") for k, n in counts.items()]


def ring_bond_notes(species, fitted):
    """Why the ring bonds stay long: the ring bonds that read exactly the knots of a bond outside rings."""
    error = {s.name: s.bond_lengths(fitted.positions[s.name]) - s.reference_lengths for s in species}
    open_bonds = {}
    for s in species:
        for b, ring in zip(s.distinct, s.ring):
            if not ring:
                open_bonds.setdefault(tuple(sorted(s.bond_readers[b])), []).append((s, b))
    lines = ["A ring bond reads the knots of open-chain bonds with the same neighbour counts; what sets it",
             "apart is the ring angle in the angular function of its end atoms (0.42 at 60 degrees and 0.27 at",
             "90 degrees for a carbon with three other neighbours, against 0.08 at the 112 degrees of a chain),",
             "which lowers the bond order of each end and lengthens the bond. A knot that shortened a ring bond",
             "would shorten the open-chain bonds that read it as well, and deepen the molecule by about 10 eV",
             "per A of C-C bond (the slope of bond energy against bond length that the pair terms give). Ring",
             "bonds that read exactly the knots of a bond outside rings:", ""]
    rows = []
    for s in species:
        for b, ring in zip(s.distinct, s.ring):
            key = tuple(sorted(s.bond_readers[b]))
            for t, c in open_bonds.get(key, []) if ring else []:
                rows.append([f"{bond_label(s, b)} ({error[s.name][b]:+.3f} A)",
                             f"{bond_label(t, c)} ({error[t.name][c]:+.3f} A)", "; ".join(knot_list(key))])
    lines += table(["ring bond", "open-chain bond", "knots both read"], rows)
    return lines + [""]


def twist_section(fitted):
    barrier = model.twist_barrier(fitted)
    return ["## Ethylene twist", "",
            "Ethylene with one CH2 group turned by 90 degrees about the C=C axis, relaxed with the twist kept by its",
            f"symmetry: {-fitted.energy[model.TWISTED]:.3f} eV bound against {-fitted.energy['C2H4']:.3f} eV planar, a "
            f"barrier of {barrier:.3f} eV (target {model.TWIST_TARGET} eV, the activation energy of cis-trans "
            "isomerisation).", ""]


def crystal_section(crystals):
    return ["## Carbon crystals", "",
            "The fit moves no knot the crystals read, so they keep the energies of the uncorrected model:", ""] + \
        table(["crystal", "geometry", "covmd (eV/atom)", "required (eV/atom)"],
              [["diamond", f"a = {structures.DIAMOND_A} A", f"{crystals['diamond']:.4f}",
                f"{structures.DIAMOND_ENERGY:.3f}"],
               ["graphene", f"bond {structures.GRAPHENE_BOND} A", f"{crystals['graphene']:.4f}",
                f"{structures.GRAPHENE_ENERGY:.3f}"]]) + [""]


def knot_section(species, values, fixed):
    readers = {}
    for s in species:
        for key in s.knots:
            readers.setdefault(key, []).append(s.name)
    readers.setdefault(model.TWIST_KNOT, []).append(model.TWISTED)
    for key in fixed:
        readers.setdefault(key, [])
    rows = []
    for key in sorted(readers, key=knots.sort_order):
        if key in values:
            status = "fitted"
        elif key in fixed:
            status = "zero: read by diamond or graphene"
        elif key[0] == "F" and key[1] != "hh" and len(readers[key]) >= 2:
            status = "zero: its bonds are a combination of fitted knots"
        else:
            status = "zero: read by one molecule only"
        # The record's name and grid point, without the value and slopes.
        record = knots.table_lines(key, values.get(key, 0.0))[0].split()[:4 if key[0] == "P" else 5]
        rows.append([knot_label(key), " ".join(record), f"{values.get(key, 0.0):.6f}", status,
                     ", ".join(readers[key]) if readers[key] else "diamond or graphene"])
    lines = ["## Knots", "",
             "Every knot a molecule or crystal reads at its relaxed geometry (all neighbour counts are integers",
             "there): P at (partner, hydrogen and carbon neighbours of the carbon end, the partner not counted),",
             "F and T at (coordination + 1 of either atom, clamped to 4; conjugation number). F and T are set",
             "at both orders of their first two arguments. Every other knot and every slope is zero.", ""]
    lines += table(["knot", "record in knots.txt", "value", "status", "read by"], rows)
    return lines + [""]


def markdown(species, values, fixed, neutral, fitted, crystals, hold_out, held):
    lines = ["# The fitted hydrocarbon set", "",
             "Made by `make fit` (`/usr/bin/python3 tools/fit/fit.py --build build --output md/Spline`), which",
             "writes `knots.txt` (the knot table) and turns it into the five spline files with `covmd-splines`.", "",
             f"Data: the G2 thermochemistry set as ASE {ase.__version__} ships it (Debian package `python3-ase`,",
             "modules `ase.data.g2_1` and `ase.data.g2_2`): experimental enthalpies of formation at 298 K, zero-point",
             "energies, thermal corrections H(298) - H(0) and the reference geometries. The well depth is",
             "De = sum over the atoms of dHf(0 K) - dHf(0 K, molecule) + ZPE, with",
             "dHf(0 K, molecule) = dHf(298 K) - [H298 - H0](molecule) + sum over the atoms of the elements'",
             "[H298 - H0] per atom.", "",
             f"Fitted: {len(values)} knot values, by least squares on the well depths, the lengths of the bonds",
             "outside small rings and the ethylene twist, every evaluation relaxing every molecule.", ""]
    lines += energy_section(species, neutral, fitted, hold_out, held)
    lines += bond_section(species, fitted)
    lines += twist_section(fitted)
    lines += crystal_section(crystals)
    lines += knot_section(species, values, fixed)
    return "\n".join(lines)
