// Shared set-up of the tight-binding tests: a carbon configuration in the
// simulation state, one energy-and-force evaluation, finite differences, and a
// scratch directory for the spectrum files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common_n.h"
#include "core/run_files.h"
#include "tb/common_tb.h"
#include "tb/tight_bind.h"

namespace covmd::tbtest {

using Xyz = std::array<double, 3>;

// Carbon atoms at `atoms` in a box; step_index stays below total_steps so
// that no spectrum file is written unless a test asks for it.
inline void place_carbon(const std::vector<Xyz>& atoms, const Xyz& box) {
  clear_state();
  setin();
  sim.potential_kind = 2;
  sim.np = static_cast<int>(atoms.size());
  for (int c = 0; c < 3; ++c) sim.box[c] = box[c];
  for (int i = 1; i <= sim.np; ++i) {
    for (int c = 0; c < 3; ++c) sim.position[c][i] = atoms[i - 1][c];
    sim.atom_type[i] = 1;
    sim.atom_class[i] = 0;
    sim.moving_atoms[i] = i;
  }
  sim.moving_count = sim.np;
  sim.type_population[1] = sim.np;
  sim.total_steps = 1;
  sim.step_index = 0;
}

// What the force dispatcher does for the tight-binding model, with the
// standard output of the evaluation captured.
inline double evaluate(std::string* printed = nullptr) {
  for (int c = 0; c < 3; ++c)
    for (int i = 1; i <= sim.np; ++i) sim.atom_force[c][i] = 0.0;
  sim.potential_energy = 0.0;
  testing::internal::CaptureStdout();
  try {
    tight_bind();
  } catch (...) {
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = out;
  return sim.potential_energy;
}

// Largest deviation between the analytic force and the central difference
// -dE/dx of every component of every atom.
inline double max_force_error(double h) {
  evaluate();
  std::vector<double> analytic;
  for (int i = 1; i <= sim.np; ++i)
    for (int c = 0; c < 3; ++c) analytic.push_back(sim.atom_force[c][i]);
  double worst = 0.0;
  for (int i = 1; i <= sim.np; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double x0 = sim.position[c][i];
      sim.position[c][i] = x0 + h;
      const double e_plus = evaluate();
      sim.position[c][i] = x0 - h;
      const double e_minus = evaluate();
      sim.position[c][i] = x0;
      const double numeric = -(e_plus - e_minus) / (2.0 * h);
      worst = std::fmax(worst, std::fabs(numeric - analytic[3 * (i - 1) + c]));
    }
  }
  evaluate();
  return worst;
}

inline double distance(int i, int j) {
  double d2 = 0.0;
  for (int c = 0; c < 3; ++c) {
    double d = sim.position[c][i] - sim.position[c][j];
    d -= sim.box[c] * std::round(d / sim.box[c]);
    d2 += d * d;
  }
  return std::sqrt(d2);
}

// Number of pairs whose minimum-image distance lies in [lo, hi).
inline int pairs_in_shell(double lo, double hi) {
  int n = 0;
  for (int i = 1; i <= sim.np; ++i)
    for (int j = i + 1; j <= sim.np; ++j) {
      const double r = distance(i, j);
      if (r >= lo && r < hi) ++n;
    }
  return n;
}

// A fresh directory under the system's temporary directory.
inline std::filesystem::path scratch_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "covmd_tb_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a scratch directory";
  return pattern;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Opens the four spectrum outputs in `dir`, as the driver does at start.
inline void open_spectrum_files(const std::filesystem::path& dir) {
  ASSERT_TRUE(files.eigenvectors.open((dir / "eigenvectors.d").string()));
  ASSERT_TRUE(files.eigenenergies.open((dir / "eigenenergies.d").string()));
  ASSERT_TRUE(files.dos.open((dir / "dos.d").string()));
  ASSERT_TRUE(files.ldos.open((dir / "ldos.d").string()));
}

inline void close_spectrum_files() {
  files.eigenvectors.close();
  files.eigenenergies.close();
  files.dos.close();
  files.ldos.close();
}

}  // namespace covmd::tbtest
