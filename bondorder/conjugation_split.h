// The split conjugation correction of the carbon/hydrogen bond order: an
// optional table, read from conj_split.d in the spline directory, that tells
// apart bonds whose conjugation numbers agree but whose conjugated neighbours
// carry different numbers of hydrogen.
//
// For a bond i-j of kind t (1 C-C, 2 C-H) the term adds to the bond order
//     S_ij = sum over the ends a, over the neighbours k of a (partner aside)
//            of f_ak F_k s_t(N_conj, h_k),
// with f_ak F_k the conjugation weight of k in N_conj, N_conj the bond's
// conjugation number and h_k the hydrogen coordination of k, a not counted.
// s_t is given at the knots N = 1..9, h = 0..3 (missing knots are zero) and
// blended between them with the weight (1 - cos(pi u)) / 2 of the fractional
// part u of each argument, so it is smooth with zero slope at every knot, and
// an integral neighbour count reads a knot exactly. Arguments beyond the grid
// read its edge.
//
// The file holds one record per knot, "t N h value", up to the end of the
// file. An index outside the grid, a knot given twice, a token that is not a
// number or a record cut short is a fatal read error naming the file, the
// record and the value. Without the file the table is inactive and the bond
// order is exactly that of the model without the term.
#pragma once

#include "core/record_reader.h"

namespace covmd {

inline constexpr int split_conj_max = 9;
inline constexpr int split_h_max = 3;

struct ConjugationSplit {
  bool active = false;  // a file was read
  double knot[3][split_conj_max + 1][split_h_max + 1] = {};  // [t][N][h], t = 1, 2
};

extern ConjugationSplit conj_split;

// Clears the table, then reads `file` into it when it is open.
void read_conjugation_split(RecordReader& file);

// s_t(n_conj, h) and its slopes in both arguments.
void split_value(int t, double n_conj, double h, double& s, double& ds_dn, double& ds_dh);

}  // namespace covmd
