// Parameter tables of the bond-order model, indexed by type 1..4 (1 C, 2 H,
// 3 Si, 4 Ge); index 0 is unused.
#pragma once

namespace covmd {

struct BondOrderParams {
  double cut_outer[5][5];       // R2, end of the cut-off region (A)
  double list_radius_sq[5][5];  // (R2 + skin)^2, 0 until param has run
  int torsion_type_sum;         // bonds with type_i + type_j equal to it get the dihedral term
  double torsion_switch_low;
  double torsion_switch_high;
};

extern BondOrderParams bo;

}  // namespace covmd
