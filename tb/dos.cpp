// Spectrum files of the tight-binding model, written once at the last step.
//
// eigenvectors.d  one line per matrix element (orbital i outer, level j inner): I6, I6, F12.6
// eigenenergies.d one free-format line per level: index and energy
// dos.d           1001 bin centres from the lowest to the highest level, 1000 intervals
//                 of equal width: F12.6 energy, F12.6 levels per atom in the bin
// ldos.d is opened by the driver and stays empty.
#include <cmath>

#include "core/common_n.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/run_files.h"
#include "tb/common_tb.h"

namespace covmd {

void dos() {
  Line line;
  for (int i = 1; i <= norb; ++i)
    for (int j = 1; j <= norb; ++j) files.eigenvectors.write_line(line.clear().i(i, 6).i(j, 6).f(tb_z(i, j), 12, 6).view());

  const int levels = 4 * sim.np;
  tb.tb_level_max = tb.tb_eigenvalues[2 * tb.tb_occupied_count];
  tb.tb_level_min = tb.tb_eigenvalues[1];
  const double width = (tb.tb_level_max - tb.tb_level_min) / 1000.0;

  for (int b = 1; b <= tb_dos_bins; ++b) tb.tb_dos_histogram[b] = 0;
  for (int k = 1; k <= levels; ++k) {
    files.eigenenergies.write(FreeLine().integer(k).real(tb.tb_eigenvalues[k]).view());
    // With all levels equal the width is zero: every level goes into bin 1.
    int b = 1;
    if (width != 0.0) {
      const double x = (tb.tb_eigenvalues[k] - tb.tb_level_min) / width;
      if (!(x > -0.5 && x < tb_dos_bins - 0.5))
        throw FatalError(message_line(
            FreeLine().text("level").integer(k).real(tb.tb_eigenvalues[k]).text(" outside the density-of-states range")));
      b = static_cast<int>(std::lround(x)) + 1;
    }
    ++tb.tb_dos_histogram[b];
  }

  for (int b = 1; b <= tb_dos_bins; ++b) {
    const double energy = tb.tb_level_min + (b - 1) * width;
    // The quotient is formed in single precision.
    const float per_atom = static_cast<float>(tb.tb_dos_histogram[b]) / static_cast<float>(sim.np);
    files.dos.write_line(line.clear().f(energy, 12, 6).f(per_atom, 12, 6).view());
  }
}

}  // namespace covmd
