// The options of pressure control, as the options file gives them: plain
// data, read by core/run_options.cpp and used by integrate/barostat.cpp.
//
// The target is held as a pressure tensor in GPa in the order xx yy zz yz xz
// xy, compression positive: a hydrostatic pressure P is {P, P, P, 0, 0, 0}.
// The isotropic coupling takes the mean of the first three, the axes
// coupling the first three; only the full cell feels the last three.
#pragma once

#include <cstdint>

namespace covmd {

enum class CellCoupling { off, isotropic, axes, full };
enum class BarostatScheme { stochastic, weak };

struct BarostatOptions {
  CellCoupling coupling = CellCoupling::off;
  BarostatScheme scheme = BarostatScheme::stochastic;
  double stress[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // GPa, xx yy zz yz xz xy
  double coupling_time = 1000.0;                       // fs
  double compressibility = 0.01;                       // 1/GPa
  std::uint64_t seed = 1;                              // of the barostat's own random stream
  // Steps between two moves of the cell: the virial is summed only in the
  // force evaluations before a move (and those of report steps), which costs
  // some 40 % of a bond-order step and 70 % of a Lennard-Jones one.
  int interval = 10;
};

}  // namespace covmd
