// Reading covmd's snapshot files: xmol.d frames and the matching blocks of pair_energy.d.
#pragma once

#include <cstdio>
#include <string>

namespace covmd::tools {

// Writes every snapshot of `xmol_path` as an extended-XYZ frame to `out`, with
// the per-atom energies of `energy_path` when it is not empty. Returns the
// number of frames; throws std::runtime_error naming the file and record of a fault.
int convert_snapshots(const std::string& xmol_path, const std::string& energy_path, std::FILE* out);

}  // namespace covmd::tools
