"""The species of the reference set: how each one starts, its class, whether the
fit trains on it or holds it out, and the reaction that ties its well depth to
species of known well depth.

A reaction is written as  species + left -> right, with `left` and `right`
maps from species name to count; every partner is a G2 species (experimental
De) or a species of this table listed earlier (De derived the same way). Then

    De(species) = sum_right De - sum_left De + dE,
    dE = sum_right E - sum_left E - E(species)    (electronic energies, hartree),

where E is the energy at the optimised geometry: the reaction energy of bare
electronic energies is a difference of well depths, with no zero-point term.
The reactions are isodesmic (bond-separation or hydrogen-transfer): each side
has the same numbers of bonds of each kind, so the errors of the method in the
bonds cancel and what it must get right is the stabilisation the reaction
separates (resonance, ring strain, branching, conjugation).
"""

import geometry as g

TRAIN, HELD_OUT, CHECK = "train", "held-out", "check"

# Classes of the new species, in report order.
CLASSES = ("resonance radicals", "ring radicals", "aromatic radicals", "polycyclic aromatics", "alkyl aromatics",
           "quaternary carbons", "four-membered rings", "five-membered rings", "six-membered rings",
           "larger alkenes", "dienes", "alkynes")
G2_CLASS = "G2"


def _propene_h(trans):
    """Propene with a methyl on the CH2 end (2-butene), cis or trans to the methyl."""
    m = g.g2_molecule("C3H6_Cs")
    ch2 = g.carbons_by_hydrogens(m, 2)[0]
    methyl = g.carbons_by_hydrogens(m, 3)[0]
    hs = g.hydrogens_on(m, ch2)
    pick = max if trans else min
    return g.methylate(m, pick(hs, key=lambda h: m.get_distance(h, methyl)))


def _methyl_h(name, carbon_hydrogens=3, which=0):
    """A molecule (a G2 name or Atoms) with a hydrogen of its `which`-th carbon carrying `carbon_hydrogens` H replaced by methyl."""
    m = g.g2_molecule(name) if isinstance(name, str) else name
    c = g.carbons_by_hydrogens(m, carbon_hydrogens)[which]
    return g.methylate(m, g.hydrogens_on(m, c)[0])


def _butadiene_end(trans=True):
    """trans-1,3-pentadiene: a terminal hydrogen of butadiene, trans to the chain, replaced by methyl."""
    m = g.g2_molecule("butadiene")
    end = g.carbons_by_hydrogens(m, 2)[0]
    (middle,) = [j for j in g.neighbours(m, end) if m[j].symbol == "C"]
    (beyond,) = [j for j in g.neighbours(m, middle) if m[j].symbol == "C" and j != end]
    hs = g.hydrogens_on(m, end)
    pick = max if trans else min
    return g.methylate(m, pick(hs, key=lambda h: m.get_distance(h, beyond)))


def _benzene_ring(substituents, bond=g.CC_AROMATIC):
    """A benzene ring with `substituents` (ring position -> (hydrogens on the exocyclic carbon, bond length,
    trigonal or not), or None for a bare ring carbon, a radical centre)."""
    ring = g.ring(6, bond)
    carbons, hydrogens, planar = list(ring), [], set(range(6))
    for k in range(6):
        s = substituents.get(k, "H")
        hydrogens.append(1 if s == "H" else 0)
    for k, s in substituents.items():
        if s is None:
            continue
        count, length, trigonal = s
        x, y, _ = ring[k]
        r = (x * x + y * y) ** 0.5
        carbons.append((x * (r + length) / r, y * (r + length) / r, 0.0))
        hydrogens.append(count)
        if trigonal:
            planar.add(len(carbons) - 1)
    return g.from_skeleton(carbons, hydrogens, planar)


METHYL = (3, 1.51, False)


def _ring(n, hydrogens, pucker=0.0, planar=()):
    return g.from_skeleton(g.ring(n, pucker=pucker), hydrogens, planar)


def _methylallyl():
    import math
    carbons = [(0.0, 0.0, 0.0)] + [(1.40 * math.cos(a), 1.40 * math.sin(a), 0.0)
                                    for a in (math.radians(120), math.radians(240))] + [(1.50, 0.0, 0.0)]
    return g.from_skeleton(carbons, [0, 2, 2, 3], planar=(0, 1, 2))


def _methylenecyclobutane():
    carbons = g.ring(4, pucker=0.1)
    x, y, _ = carbons[0]
    r = (x * x + y * y) ** 0.5
    carbons = carbons + [(x * (r + 1.34) / r, y * (r + 1.34) / r, 0.1)]
    return g.from_skeleton(carbons, [0, 2, 2, 2, 2], planar=(0, 4))


def _linear(lengths, hydrogens, planar=()):
    positions, x = [(0.0, 0.0, 0.0)], 0.0
    for d in lengths:
        x += d
        positions.append((x, 0.0, 0.0))
    return g.from_skeleton(positions, hydrogens, planar)


def _allyl():
    import math
    a = math.radians(124.0)
    carbons = [(0.0, 0.0, 0.0), (1.39, 0.0, 0.0), (1.39 - 1.39 * math.cos(a), 1.39 * math.sin(a), 0.0)]
    return g.from_skeleton(carbons, [2, 1, 2], planar=(0, 1, 2))


def _tertiary_methyl(name):
    return _methyl_h(name, carbon_hydrogens=1)


# name: (class, role, builder, left, right). G2 species carry builder None (the G2 geometry)
# and, with role CHECK, a reaction that measures the method against their experimental De.
TABLE = {
    # G2 partners and the method's check, smallest first
    "CH4": (G2_CLASS, None, None, None, None),
    "CH3": (G2_CLASS, None, None, None, None),
    "C2H2": (G2_CLASS, None, None, None, None),
    "C2H3": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C2H4": 1, "CH3": 1}),
    "C2H4": (G2_CLASS, None, None, None, None),
    "C2H5": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C2H6": 1, "CH3": 1}),
    "C2H6": (G2_CLASS, None, None, None, None),
    "C3H4_C3v": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C2H2": 1, "C2H6": 1}),
    "C3H4_D2d": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C2H4": 2}),
    "C3H6_Cs": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C2H4": 1, "C2H6": 1}),
    "C3H6_D3h": (G2_CLASS, CHECK, None, {"CH4": 3}, {"C2H6": 3}),
    "C3H7": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C3H8": 1, "CH3": 1}),
    "C3H8": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C2H6": 2}),
    "butadiene": (G2_CLASS, CHECK, None, {"CH4": 2}, {"C2H4": 2, "C2H6": 1}),
    "2-butyne": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C3H4_C3v": 1, "C2H6": 1}),
    "cyclobutene": (G2_CLASS, CHECK, None, {"CH4": 4}, {"C2H6": 3, "C2H4": 1}),
    "isobutene": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C3H6_Cs": 1, "C2H6": 1}),
    "cyclobutane": (G2_CLASS, CHECK, None, {"CH4": 4}, {"C2H6": 4}),
    "C3H9C": (G2_CLASS, CHECK, None, {"CH4": 1}, {"isobutane": 1, "CH3": 1}),
    "isobutane": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C3H8": 1, "C2H6": 1}),
    "trans-butane": (G2_CLASS, CHECK, None, {"CH4": 1}, {"C3H8": 1, "C2H6": 1}),
    "C6H6": (G2_CLASS, CHECK, None, {"CH4": 6}, {"C2H6": 3, "C2H4": 3}),
    # new species
    "propargyl": ("resonance radicals", TRAIN, lambda: _linear([1.22, 1.38], [1, 0, 2], planar=(2,)),
                  {"CH4": 1}, {"C3H4_C3v": 1, "CH3": 1}),
    "allyl": ("resonance radicals", TRAIN, _allyl, {"CH4": 1}, {"C3H6_Cs": 1, "CH3": 1}),
    "1-butyne": ("alkynes", TRAIN, lambda: _methyl_h("C3H4_C3v"), {"CH4": 1}, {"C3H4_C3v": 1, "C2H6": 1}),
    "trans-2-butene": ("larger alkenes", TRAIN, lambda: _propene_h(True), {"CH4": 1}, {"C3H6_Cs": 1, "C2H6": 1}),
    "1-butene": ("larger alkenes", TRAIN, lambda: _methyl_h("C3H6_Cs"), {"CH4": 1}, {"C3H6_Cs": 1, "C2H6": 1}),
    "2-methylallyl": ("resonance radicals", HELD_OUT, _methylallyl, {"CH4": 1}, {"isobutene": 1, "CH3": 1}),
    # From a flat ring: started from puckered cyclobutane less a hydrogen, the optimiser creeps along the
    # nearly free puckering of the radical for hundreds of steps.
    "cyclobutyl": ("ring radicals", HELD_OUT, lambda: _ring(4, [1, 2, 2, 2]), {"CH4": 1},
                   {"cyclobutane": 1, "CH3": 1}),
    "neopentane": ("quaternary carbons", TRAIN, lambda: _tertiary_methyl("isobutane"), {"CH4": 1},
                   {"isobutane": 1, "C2H6": 1}),
    "cyclopentadiene": ("five-membered rings", HELD_OUT, lambda: _ring(5, [1, 1, 1, 1, 2], planar=(0, 1, 2, 3)),
                        {"CH4": 5}, {"C2H6": 3, "C2H4": 2}),
    "cyclopentene": ("five-membered rings", TRAIN, lambda: _ring(5, [1, 1, 2, 2, 2], pucker=0.2, planar=(0, 1)),
                     {"CH4": 5}, {"C2H6": 4, "C2H4": 1}),
    "trans-1,3-pentadiene": ("dienes", TRAIN, _butadiene_end, {"CH4": 1}, {"butadiene": 1, "C2H6": 1}),
    "isoprene": ("dienes", HELD_OUT, lambda: _methyl_h("butadiene", carbon_hydrogens=1), {"CH4": 1},
                 {"butadiene": 1, "C2H6": 1}),
    "2-pentyne": ("alkynes", HELD_OUT, lambda: _methyl_h("2-butyne"), {"CH4": 1}, {"2-butyne": 1, "C2H6": 1}),
    "methylenecyclobutane": ("four-membered rings", HELD_OUT, _methylenecyclobutane, {"CH4": 1},
                             {"cyclobutane": 1, "C2H4": 1}),
    "cyclopentane": ("five-membered rings", TRAIN, lambda: _ring(5, [2] * 5, pucker=0.4), {"CH4": 5}, {"C2H6": 5}),
    "cyclopentyl": ("ring radicals", TRAIN, lambda: _ring(5, [1, 2, 2, 2, 2], pucker=0.4), {"CH4": 1},
                    {"cyclopentane": 1, "CH3": 1}),
    "2-methyl-2-butene": ("larger alkenes", HELD_OUT, lambda: _methyl_h("isobutene", carbon_hydrogens=2),
                          {"CH4": 1}, {"isobutene": 1, "C2H6": 1}),
    "methylcyclobutane": ("four-membered rings", TRAIN, lambda: _methyl_h("cyclobutane", carbon_hydrogens=2),
                          {"CH4": 1}, {"cyclobutane": 1, "C2H6": 1}),
    "phenyl": ("aromatic radicals", TRAIN, lambda: _benzene_ring({0: None}), {"CH4": 1}, {"C6H6": 1, "CH3": 1}),
    "1,3-cyclohexadiene": ("six-membered rings", HELD_OUT,
                           lambda: _ring(6, [1, 1, 1, 1, 2, 2], pucker=0.15, planar=(0, 1, 2, 3)),
                           {"CH4": 6}, {"C2H6": 4, "C2H4": 2}),
    "cyclohexene": ("six-membered rings", TRAIN, lambda: _ring(6, [1, 1, 2, 2, 2, 2], pucker=0.25, planar=(0, 1)),
                    {"CH4": 6}, {"C2H6": 5, "C2H4": 1}),
    "2,2-dimethylbutane": ("quaternary carbons", HELD_OUT, lambda: _methyl_h(_tertiary_methyl("isobutane")),
                           {"CH4": 1}, {"neopentane": 1, "C2H6": 1}),
    "cyclohexane": ("six-membered rings", TRAIN, lambda: _ring(6, [2] * 6, pucker=0.25), {"CH4": 6}, {"C2H6": 6}),
    "cyclohexyl": ("ring radicals", TRAIN, lambda: _ring(6, [1, 2, 2, 2, 2, 2], pucker=0.25), {"CH4": 1},
                   {"cyclohexane": 1, "CH3": 1}),
    "toluene": ("alkyl aromatics", TRAIN, lambda: _benzene_ring({0: METHYL}), {"CH4": 1}, {"C6H6": 1, "C2H6": 1}),
    "benzyl": ("resonance radicals", TRAIN, lambda: _benzene_ring({0: (2, 1.40, True)}), {"CH4": 1},
               {"toluene": 1, "CH3": 1}),
    "p-tolyl": ("aromatic radicals", HELD_OUT, lambda: _benzene_ring({0: METHYL, 3: None}), {"CH4": 1},
                {"toluene": 1, "CH3": 1}),
    "ethylbenzene": ("alkyl aromatics", HELD_OUT, lambda: _methyl_h(_benzene_ring({0: METHYL})), {"CH4": 1},
                     {"toluene": 1, "C2H6": 1}),
    "p-xylene": ("alkyl aromatics", TRAIN, lambda: _benzene_ring({0: METHYL, 3: METHYL}), {"CH4": 2},
                 {"C6H6": 1, "C2H6": 2}),
    "naphthalene": ("polycyclic aromatics", TRAIN, g.naphthalene, {"C2H4": 1}, {"C6H6": 2}),
    "biphenyl": ("polycyclic aromatics", HELD_OUT, g.biphenyl, {"CH4": 1}, {"C6H6": 1, "toluene": 1}),
}


def build(name):
    """The starting geometry of a species (ASE Atoms)."""
    builder = TABLE[name][2]
    atoms = g.g2_molecule(name) if builder is None else builder()
    return atoms


def multiplicity(atoms):
    """Hydrocarbons with an odd number of electrons are doublets, all others singlets here."""
    return 2 if sum(atoms.get_atomic_numbers()) % 2 else 1


def size(name):
    atoms = build(name)
    return (len([a for a in atoms if a.symbol == "C"]), len(atoms))
