// Systems the engine tests evaluate, and the spline files they use.
#pragma once

#include <string>
#include <vector>

#include "api/engine.h"
#include "core/tests/temp_dir.h"
#include "tools/common/configuration.h"

namespace covmd::api::testing {

// Neutral spline files, except that the carbon-carbon and carbon-hydrogen
// conjugation corrections and the torsion factor get one smooth polynomial in
// every cell, so that their force terms (the dihedral one included) take part.
void write_splines(const covmd::testing::TempDir& dir);

struct System {
  tools::Configuration config;
  std::vector<TypeLine> lj;
};

SystemSpec spec_of(const System& s, const std::string& spline_dir);

System diamond();       // 64 atoms, jittered, periodic
System silicon();       // 64 atoms, jittered, periodic
System hydrocarbons();  // ethane, ethylene and benzene, shaken, in a 12 A box
System argon();         // 120 atoms of fluid in a 19 A box

// The atoms of `s` alone in a box three times larger: nothing meets an image,
// so the box can stay put while the positions are sheared.
System isolated(System s);

}  // namespace covmd::api::testing
