"""FIT.md: what the fitted set reproduces, and which knots it sets."""

from collections import Counter

import ase
import numpy as np

import knots
import model
import reference_data
import relations
import structures

TABLE_HEADER = ("Knots of the fitted hydrocarbon set, made by make fit (tools/fit/fit.py); see FIT.md.",
                "Turned into the five spline files by: covmd-splines knots.txt -o md/Spline")
BOND_TOLERANCE = 0.03  # A
BOND_LIMIT = 0.06  # A


def knot_label(key):
    if key[0] == "S":
        return f"S {'C-C' if key[1] == 'cc' else 'C-H'} (N {key[2]}, {key[3]} H)"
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
        elif key[0] in "FS" and key[1] != "hh" and len(readers[key]) >= 2:
            status = "zero: its bonds are a combination of fitted knots"
        else:
            status = "zero: read by one molecule only"
        # The record's name and grid point, without the value and slopes.
        record = knots.table_lines(key, values.get(key, 0.0))[0].split()[:{"P": 4, "S": 3}.get(key[0], 5)]
        rows.append([knot_label(key), " ".join(record), f"{values.get(key, 0.0):.6f}", status,
                     ", ".join(readers[key]) if readers[key] else "diamond or graphene"])
    lines = ["## Knots", "",
             "Every knot a molecule or crystal reads at its relaxed geometry (all neighbour counts are integers",
             "there): P at (partner, hydrogen and carbon neighbours of the carbon end, the partner not counted),",
             "F and T at (coordination + 1 of either atom, clamped to 4; conjugation number). F and T are set",
             "at both orders of their first two arguments. Every other knot and every slope is zero.", ""]
    lines += table(["knot", "record in knots.txt", "value", "status", "read by"], rows)
    return lines + [""]


def markdown(g2, trained, held_species, values, fixed, neutral, fitted, crystals, hold_out, held, trial, data,
             land):
    lines = ["# The fitted hydrocarbon set", "",
             "Made by `make fit` (`/usr/bin/python3 tools/fit/fit.py --build build --output md/Spline`), which",
             "writes `knots.txt` (the knot table) and turns it into the five spline files with `covmd-splines`.", "",
             f"Data: the G2 thermochemistry set as ASE {ase.__version__} ships it (Debian package `python3-ase`,",
             "modules `ase.data.g2_1` and `ase.data.g2_2`): experimental enthalpies of formation at 298 K, zero-point",
             "energies, thermal corrections H(298) - H(0) and the reference geometries. The well depth is",
             "De = sum over the atoms of dHf(0 K) - dHf(0 K, molecule) + ZPE, with",
             "dHf(0 K, molecule) = dHf(298 K) - [H298 - H0](molecule) + sum over the atoms of the elements'",
             "[H298 - H0] per atom.", "",
             "Beside G2, the reference set of `make reference` (tools/reference/data/reference.json, see",
             f"docs/reference.md): well depths from {data['level']['energy']} reaction energies at "
             f"{data['level']['optimisation']} geometries",
             f"(psi4 {', '.join(data['psi4'])}), each the De of an isodesmic reaction whose other members have known",
             "De, and published DFT values for defects of condensed carbon.", "",
             "Three fits are made. The G2 fit: "
             f"{len(values)} knot values, by least squares on the well depths of the G2 molecules, the lengths of",
             "their bonds outside small rings and the ethylene twist, every evaluation relaxing every molecule.",
             f"The reference fit: {len(trial.values)} knot values, on the same targets and the training members of",
             "the reference set and the condensed-carbon defects, started from the G2 fit. The widest fit:",
             f"{len(trial.widest_values)} knot values, every knot a molecule or defect reads that the crystals do "
             "not,",
             "on the targets of the reference fit with a weaker ridge, started from the reference fit: no other",
             "choice of free knots within the model's form fits these targets better at these weights (the",
             "relations below show the misses that no weights remove either). The spline files",
             f"hold the {'G2' if land == 'g2' else 'reference'} fit.", ""]
    landed = fitted if land == "g2" else trial.result
    lines += energy_section(g2, neutral, fitted, hold_out, held)
    lines += target_section(g2, trained, held_species, fitted, trial, crystals, data)
    lines += reference_sections(g2, trained, held_species, neutral, fitted, trial, data)
    lines += bond_section(g2, landed)
    lines += twist_section(landed)
    lines += crystal_section(crystals)
    lines += defect_section(neutral, fitted, trial, data)
    lines += knot_section(g2, values, fixed)
    lines += trial_knot_section(trial)
    lines += pull_section(trial.pulls)
    lines += LIMITS
    return "\n".join(lines)


LIMITS = ["## What no data can fix", "",
          "- Single bonds have no torsion: the dihedral term acts on bonds with a multiple-bond character only, so",
          "  the staggered and eclipsed forms of ethane, the conformers of butane and the puckering of rings",
          "  differ by what the angular terms and the non-bonded pairs give, not by a barrier to rotation.",
          "- Barriers of bond breaking and forming are set where the pairs cross their cut-off regions",
          "  (1.7 to 2.0 A for carbon-carbon, 1.3 to 1.8 A for carbon-hydrogen), whose switching function no knot",
          "  changes; the knots set the ends of a reaction, not the path between them.",
          "- There is no dispersion: without the Lennard-Jones term molecules and graphene layers do not attract,",
          "  so stacking, physisorption and the heats of condensation are out of reach of any knot.",
          "- The knots read integer neighbour counts: two bonds with the same counts at both ends and at their",
          "  neighbours read the same knots, and differ only through the angular terms. The allyl radical's two",
          "  C-C bonds read exactly the knots of butadiene's two C=C bonds (F C-C (3, 3, 2) and the P knots of a",
          "  CH2 and a CH end): a knot that deepens one deepens the other, so the resonance-stabilised radicals",
          "  and the conjugated dienes of G2 pull on the same knots in opposite directions. In knot counts the",
          "  allyl radical is butadiene less a sixth of benzene (see the relations above), and the reference",
          "  puts it 0.8 eV above what that relation gives: no knot values remove that. What tells the bonds",
          "  apart is the element of a conjugated neighbour's own neighbours (two H at allyl's CH2 end, an H",
          "  and a C at butadiene's inner carbon), which the conjugation number counts without telling C from",
          "  H. The optional split conjugation correction (`conj_split.d`, docs/bond-order.md) is keyed by that",
          "  split: with its knots, which `fit.py --split` fits too, the relation no longer holds, but allyl's",
          "  new knot (a C-C bond at conjugation number 2 beside a CH2 end) is also read by the C-CH3 bond of",
          "  propene and its kin in G2, and the C-H knots of the term give the fits freedom that the held-out",
          "  species do not share: in that run each fit misses the held-out set by more than the same fit",
          "  without the term, so the spline files do not carry it. A ring radical and an open-chain radical",
          "  of the same substitution, and rings of five and six members, are alike in the same way, and the",
          "  split correction does not tell them apart either.",
          ""]


def errors_of(result, species):
    return {s.name: -result.energy[s.name] - s.well_depth for s in species}


def class_knots(species):
    """class -> set of the knots its members read."""
    out = {}
    for s in species:
        out.setdefault(s.klass, set()).update(s.knots)
    return out


def reference_sections(g2, trained, held_species, neutral, fitted, trial, data):
    everything = trained + held_species
    lines = ["## The reference set, per class", "",
             "De from the reference data file against covmd relaxed from the DFT geometry, with the G2 fit, the",
             "reference fit and the widest fit; role: train (in the reference and widest fits) or held-out",
             "(outside all training data).", ""]
    rows = []
    for klass in reference_data.classes(everything):
        for s in [x for x in everything if x.klass == klass]:
            role = "train" if s in trained else "held-out"
            rows.append([klass, s.name, role, f"{s.well_depth:.3f}", f"{-neutral.energy[s.name]:.3f}",
                         f"{-fitted.energy[s.name] - s.well_depth:+.3f}",
                         f"{-trial.result.energy[s.name] - s.well_depth:+.3f}",
                         f"{-trial.widest.energy[s.name] - s.well_depth:+.3f}"])
    lines += table(["class", "species", "role", "reference De (eV)", "covmd, neutral set (eV)",
                    "error, G2 fit (eV)", "error, reference fit (eV)", "error, widest fit (eV)"], rows)
    g2_errors = errors_of(fitted, everything)
    trial_errors = errors_of(trial.result, everything)
    widest_errors = errors_of(trial.widest, everything)

    def rms_of(errors, members):
        return f"{rms([errors[s.name] for s in members]):.3f}" if members else "-"

    summary = []
    for klass in reference_data.classes(everything):
        train = [s for s in trained if s.klass == klass]
        out = [s for s in held_species if s.klass == klass]
        loco = trial.left_out.get(klass)
        summary.append([klass, str(len(train)), str(len(out)), rms_of(g2_errors, train + out),
                        rms_of(trial_errors, train), rms_of(errors_of(loco, train), train) if loco else "-",
                        rms_of(trial_errors, out), rms_of(widest_errors, train), rms_of(widest_errors, out)])
    lines += ["", "Per class, rms errors: of the G2 fit on all members; of the reference fit on the training",
              "members; of the fit made without the class, on those same members (leave one class out: one",
              "Gauss-Newton step from the reference fit with the class's rows taken out, the knots only the class",
              "reads going to zero, then every member relaxed at those knots); of the reference fit on the",
              "held-out members; of the widest fit on the training and the held-out members.", ""]
    lines += table(["class", "training", "held-out", "G2 fit, all (eV)", "reference fit, training (eV)",
                    "class left out (eV)", "reference fit, held-out (eV)", "widest fit, training (eV)",
                    "widest fit, held-out (eV)"], summary)
    lines += [""]
    for name, result in (("Reference fit", trial.result), ("Widest fit", trial.widest)):
        errors = errors_of(result, g2)
        worst = max(g2, key=lambda s: abs(errors[s.name]))
        lines += [f"{name} on G2: rms {rms(list(errors.values())):.3f} eV, worst {abs(errors[worst.name]):.3f} eV "
                  f"({worst.name})."]
    for name, errors in (("G2 fit", g2_errors), ("reference fit", trial_errors), ("widest fit", widest_errors)):
        if held_species:
            worst = max(held_species, key=lambda s: abs(errors[s.name]))
            out = [errors[s.name] for s in held_species]
            lines += [f"Held-out set, {name}: {len(out)} species, rms {rms(out):.3f} eV, worst "
                      f"{abs(errors[worst.name]):.3f} eV ({worst.name})."]
    lines += [""]
    lines += method_section(data)
    lines += shared_knots_section(g2 + everything)
    lines += relation_section(g2, trained, held_species, neutral, fitted, trial)
    return lines


def target_section(g2, trained, held_species, fitted, trial, crystals, data):
    """Every target of the fit against the three fits: value, and whether it is met."""
    results = (fitted, trial.result, trial.widest)
    dft = {e["name"]: e["value"] for e in data.get("condensed", [])}

    def mark(value, ok, text=None):
        return f"{text if text is not None else f'{value:.3f}'} ({'met' if ok else 'missed'})"

    def worst_of(errors, members):
        worst = max(members, key=lambda s: abs(errors[s.name]))
        return abs(errors[worst.name]), worst.name

    def class_worst(errors):
        values = {k: rms([errors[s.name] for s in trained if s.klass == k]) for k in reference_data.classes(trained)}
        klass = max(values, key=values.get)
        return values[klass], klass

    rows = []
    g2_rms = [rms(list(errors_of(r, g2).values())) for r in results]
    rows.append(["G2 rms (eV)", "<= 0.08"] + [mark(v, v <= 0.08) for v in g2_rms])
    rows.append(["G2 worst (eV)", "<= 0.25"] + [mark(v, v <= 0.25, f"{v:.3f}, {n}")
                                                for v, n in (worst_of(errors_of(r, g2), g2) for r in results)])
    rows.append(["worst class, training rms (eV)", "<= 0.15"] +
                [mark(v, v <= 0.15, f"{v:.3f}, {k}") for v, k in (class_worst(errors_of(r, trained)) for r in results)])
    loco = {k: rms([-r.energy[s.name] - s.well_depth for s in trained if s.klass == k])
            for k, r in trial.left_out.items()}
    if loco:
        k = max(loco, key=loco.get)
        rows.append(["worst class left out, rms (eV)", "<= 0.30", "-", mark(loco[k], loco[k] <= 0.30,
                                                                          f"{loco[k]:.3f}, {k}"), "-"])
    if held_species:
        held_rms = [rms(list(errors_of(r, held_species).values())) for r in results]
        rows.append(["held-out rms (eV)", "<= 0.25"] + [mark(v, v <= 0.25) for v in held_rms])
        rows.append(["held-out worst (eV)", "<= 0.5"] +
                    [mark(v, v <= 0.5, f"{v:.3f}, {n}")
                     for v, n in (worst_of(errors_of(r, held_species), held_species) for r in results)])
    if "diamond vacancy" in dft:
        rows.append(["diamond vacancy (eV)", f"{dft['diamond vacancy']:.2f} +- 0.7"] +
                    [mark(r.defects["diamond vacancy"], abs(r.defects["diamond vacancy"] - dft["diamond vacancy"]) <= 0.7)
                     for r in results])
    edges = ("graphene zigzag edge", "graphene armchair edge")
    if all(e in dft for e in edges):
        order = dft[edges[0]] > dft[edges[1]]
        rows.append(["graphene edges, zigzag above armchair", "yes" if order else "no"] +
                    [mark(0.0, (r.defects[edges[0]] > r.defects[edges[1]]) == order,
                          f"{r.defects[edges[0]]:.3f} / {r.defects[edges[1]]:.3f}") for r in results])
    lines = ["## Targets", "",
             "Each target against the G2, reference and widest fits. The crystals' knots stay zero in every fit,",
             f"so diamond ({crystals['diamond']:.4f} eV/atom) and graphene ({crystals['graphene']:.4f} eV/atom) and "
             "the silicon lattices, which read no carbon-hydrogen knot, are those of the uncorrected model.", ""]
    lines += table(["target", "required", "G2 fit", "reference fit", "widest fit"], rows)
    return lines + [""]


def relation_section(g2, trained, held_species, neutral, fitted, trial):
    """For each reference species, the relation of its knot counts to G2 and training members, and the
    combination of errors I that the knots leave where the uncorrected model puts it."""
    fixed = model.crystal_knots()
    pool = g2 + trained
    everything = g2 + trained + held_species
    sets = [errors_of(r, everything) for r in (neutral, fitted, trial.result, trial.widest)]
    rows = []
    for s in trained + held_species:
        terms = relations.relation(s, pool, fixed)
        if terms is None:
            rows.append([s.klass, s.name, "train" if s in trained else "held-out",
                         "none of three or fewer: reads knots of its own", "-", "-", "-", "-",
                         f"{sets[2][s.name]:+.3f}"])
            continue
        values = [relations.invariant(s, terms, e) for e in sets]
        rows.append([s.klass, s.name, "train" if s in trained else "held-out", relations.describe(s, terms)]
                    + [f"{v:+.3f}" for v in values] + [f"{sets[2][s.name]:+.3f}"])
    lines = ["## Relations no knot changes", "",
             "A knot enters the energy only through the bonds that read it, and every bond that reads it has the",
             "same neighbour counts. When a species' knot counts (the knots the fits may move) are a combination",
             "of those of G2 and training species, s = sum c_p p, a knot change moves its energy and the",
             "combination's alike, up to the differences of bond length and angle between the bonds: the",
             "combination of errors I = error(s) - sum c_p error(p) keeps about the value of the uncorrected",
             "model whatever the knots are. A fit can share I among the members, not remove it; with the",
             "partners fitted, the species keeps an error of about I. The relation with the fewest partners",
             f"(at most {relations.MAX_PARTNERS}) is shown; I with the neutral set and the three fits.",
             ""]
    lines += table(["class", "species", "role", "knot counts", "I, neutral (eV)", "I, G2 fit (eV)",
                    "I, reference fit (eV)", "I, widest fit (eV)", "error, reference fit (eV)"], rows)
    return lines + [""]


def method_section(data):
    """The method's error on G2 species, each derived from the same kind of reaction as the new species."""
    rows, errors = [], []
    for name, entry in data["species"].items():
        if entry.get("role") == "check" and "De_ev" in entry:
            error = entry["De_ev"] - entry["De_experiment_ev"]
            errors.append(error)
            left = " + ".join(f"{c} {m}" if c > 1 else m for m, c in entry["reaction"]["left"].items())
            right = " + ".join(f"{c} {m}" if c > 1 else m for m, c in entry["reaction"]["right"].items())
            rows.append([name, f"{name} + {left} -> {right}", f"{entry['De_experiment_ev']:.3f}",
                         f"{entry['De_ev']:.3f}", f"{error:+.3f}"])
    if not rows:
        return []
    lines = ["## The method's error on G2", "",
             f"G2 species whose De the reference method derives from a reaction of the same kind as the new",
             f"species' ({data['level']['energy']} at {data['level']['optimisation']} geometries), against",
             "their experimental De:", ""]
    lines += table(["species", "reaction", "experiment De (eV)", "derived De (eV)", "error (eV)"], rows)
    return lines + ["", f"rms {rms(errors):.3f} eV, worst {max(abs(e) for e in errors):.3f} eV over {len(errors)} "
                        "species.", ""]


def shared_knots_section(species):
    """Which knots each class reads and which other classes read the same knots (and so pull on them)."""
    by_class = class_knots(species)
    readers = {}
    # Knots are visited in their table order, so that the report does not
    # follow the hash order of a set.
    for klass, keys in by_class.items():
        for key in sorted(keys, key=knots.sort_order):
            readers.setdefault(key, []).append(klass)
    for key in model.defect_knots():
        readers.setdefault(key, []).append("condensed carbon")
    rows = []
    for klass, keys in by_class.items():
        if klass == "G2":
            continue
        own = sorted((k for k in keys if readers[k] == [klass]), key=knots.sort_order)
        shared = {}
        for k in sorted(keys, key=knots.sort_order):
            for other in readers[k]:
                if other != klass:
                    shared.setdefault(other, []).append(k)
        rows.append([klass, str(len(keys)), ", ".join(knot_label(k) for k in own) or "none",
                     "; ".join(f"{o} ({len(v)})" for o, v in shared.items())])
    lines = ["## What each class reads", "",
             "The knots a class reads at its relaxed geometries, those no other class or G2 reads, and the other",
             "classes that read some of the same knots (how many): where two classes want a shared knot moved",
             "in opposite directions, the fit can only split the difference.", ""]
    lines += table(["class", "knots read", "read by this class alone", "shared with"], rows)
    return lines + [""]


def defect_section(neutral, fitted, trial, data):
    rows = []
    for entry in data.get("condensed", []):
        name = entry["name"]
        rows.append([name, entry["quantity"], f"{entry['value']:.2f}", entry["source"],
                     f"{neutral.defects[name]:.3f}", f"{fitted.defects[name]:.3f}",
                     f"{trial.result.defects[name]:.3f}", f"{trial.widest.defects[name]:.3f}"])
    lines = ["## Defects of condensed carbon", "",
             "Relaxed by covmd against the perfect crystals: the diamond vacancy in a cell of 216 sites, bare",
             "graphene edges on ribbons about 12 A wide. The published values are DFT; the reference and widest",
             "fits weigh them.", ""]
    lines += table(["defect", "quantity", "published", "source", "neutral set", "G2 fit", "reference fit",
                    "widest fit"], rows)
    return lines + [""]


def trial_knot_section(trial):
    keys = sorted(set(trial.values) | set(trial.widest_values), key=knots.sort_order)
    rows = [[knot_label(k), f"{trial.values[k]:.6f}" if k in trial.values else "-",
             f"{trial.widest_values.get(k, 0.0):.6f}"] for k in keys]
    return ["## Knots of the reference and widest fits", "",
            "A dash: a knot the reference fit keeps at zero."] + [""] + \
        table(["knot", "reference fit", "widest fit"], rows) + [""]


PULL_LIMIT = 0.005  # eV^2 per unit knot value: smaller pulls are not listed


def pull_section(pulls):
    """The knots that classes pull in opposite directions at the reference fit."""
    rows = []
    for key in sorted(pulls, key=knots.sort_order):
        up = {c: p for c, p in pulls[key].items() if p > PULL_LIMIT}
        down = {c: p for c, p in pulls[key].items() if p < -PULL_LIMIT}
        if up and down:
            rows.append([knot_label(key), ", ".join(f"{c} {p:+.3f}" for c, p in sorted(up.items(), key=lambda i: -i[1])),
                         ", ".join(f"{c} {p:+.3f}" for c, p in sorted(down.items(), key=lambda i: i[1]))])
    lines = ["## Where classes pull against each other", "",
             "At the reference fit, each class's share of the gradient of the squared errors on each knot, with",
             "its sign turned (eV^2 per unit knot value): a positive pull wants the knot raised. At the solution",
             "the pulls and the ridge cancel, so a knot listed here settles where its classes' errors balance,",
             f"not where either class wants it. Pulls under {PULL_LIMIT} are left out.", ""]
    if not rows:
        return lines + ["No knot is pulled both ways.", ""]
    return lines + table(["knot", "pulled up by", "pulled down by"], rows) + [""]
