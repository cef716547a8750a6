// covmd-xyz: converts covmd's snapshots (xmol.d with the per-atom energies of
// pair_energy.d) into an extended-XYZ trajectory, or coord.d into one frame.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tools/common/configuration.h"
#include "tools/common/xyz.h"
#include "tools/xyz/snapshots.h"

namespace {

constexpr const char* usage_text =
    "usage: covmd-xyz [--xmol FILE] [--energies FILE | --no-energies] [-o OUT]\n"
    "       covmd-xyz --coord FILE [-o OUT]\n"
    "  The first form converts every snapshot of FILE (default xmol.d) into an\n"
    "  extended-XYZ trajectory (default trajectory.xyz) with the per-atom energies\n"
    "  of --energies FILE, or of pair_energy.d when that file exists. The second\n"
    "  converts a coord.d into a single frame with velocities (default coord.xyz).\n";

// Whether `f` is the file of standard output (-o /dev/stdout): the summary
// line must then not go there too, into the frames or over them.
bool is_standard_output(std::FILE* f) {
  struct stat out {};
  struct stat standard {};
  return fstat(fileno(f), &out) == 0 && fstat(STDOUT_FILENO, &standard) == 0 && out.st_dev == standard.st_dev &&
         out.st_ino == standard.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  std::string xmol = "xmol.d", energies = "pair_energy.d", coord, out;
  bool use_energies = true, energies_given = false, snapshot_option = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool has_value = k + 1 < argc;
    if (arg == "--xmol" && has_value) {
      xmol = argv[++k];
      snapshot_option = true;
    } else if (arg == "--energies" && has_value) {
      energies = argv[++k];
      energies_given = snapshot_option = true;
    } else if (arg == "--no-energies") {
      use_energies = false;
      snapshot_option = true;
    } else if (arg == "--coord" && has_value) {
      coord = argv[++k];
    } else if (arg == "-o" && has_value) {
      out = argv[++k];
    } else {
      std::fputs(usage_text, arg == "-h" || arg == "--help" ? stdout : stderr);
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }
  // The options of the snapshot form would be ignored by the coord.d form.
  if (!coord.empty() && snapshot_option) {
    std::fputs(usage_text, stderr);
    return 2;
  }
  namespace fs = std::filesystem;
  if (out.empty()) out = coord.empty() ? "trajectory.xyz" : "coord.xyz";
  // A regular file is written beside the output and renamed over it at the
  // end, so that a conversion that fails leaves an existing output as it was;
  // anything else (a link such as /dev/stdout, a device, a pipe) is written to
  // directly, as renaming would replace it rather than write through it.
  bool replace = false;
  std::string partial = out;
  std::FILE* f = nullptr;
  bool created = false;
  try {
    using namespace covmd::tools;
    const fs::file_status status = fs::symlink_status(out);
    replace = !fs::exists(status) || fs::is_regular_file(status);
    if (replace) partial = out + ".tmp";
    // The default pair_energy.d is used when it exists; a file given by name must.
    const bool with_energies = coord.empty() && use_energies && (energies_given || fs::exists(energies));
    for (const std::string& input : {coord.empty() ? xmol : coord, with_energies ? energies : std::string()})
      if (!input.empty() && fs::exists(input) && fs::exists(out) && fs::equivalent(input, out))
        throw std::runtime_error("the output " + out + " is the input " + input);
    f = std::fopen(partial.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot create " + out);
    created = true;
    const bool to_standard_output = is_standard_output(f);
    int frames = 0;
    if (!coord.empty()) {
      write_extxyz_frame(f, read_coord_file(coord), nullptr, true);
      frames = 1;
    } else {
      frames = convert_snapshots(xmol, with_energies ? energies : "", f);
    }
    const bool written = std::fclose(f) == 0;
    f = nullptr;
    if (!written) throw std::runtime_error("cannot write " + out);
    if (replace) fs::rename(partial, out);
    std::fprintf(to_standard_output ? stderr : stdout, "wrote %d frame%s to %s\n", frames, frames == 1 ? "" : "s",
                 out.c_str());
  } catch (const std::exception& e) {
    if (f != nullptr) std::fclose(f);
    if (created && replace) std::remove(partial.c_str());
    std::fprintf(stderr, "covmd-xyz: %s\n", e.what());
    return 1;
  }
  return 0;
}
