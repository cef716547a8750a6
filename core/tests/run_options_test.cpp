// The options file: syntax, defaults, and the stops that name file, line and word.
#include "core/run_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fatal.h"
#include "core/tests/temp_dir.h"

namespace covmd {
namespace {

TEST(RunOptions, NoFileGivesTheDefaults) {
  const testing::TempDir dir;
  // The directory is empty, so a missing file counts as no options rather than as an error. The
  // value 0 can only be the default, since the reader refuses a written 0 (see the faults below).
  EXPECT_EQ(read_run_options(dir.file("options.d"), "options.d").checkpoint_interval, 0);
}

TEST(RunOptions, KeywordsCommentsBlankLinesAndLongLines) {
  // Each row carries a name because the text itself can be 300,000 characters long, too much to
  // print when a check fails.
  const struct {
    const char* name;
    std::string text;
    int checkpoint_interval;
  } rows[] = {
      {"empty file", "", 0},
      {"comments and blank lines only", "# a comment\n\n   \t\n# another\n", 0},
      {"plain", "checkpoint_interval 100\n", 100},
      {"blanks, tabs, a comment after the value, no final newline", "  \tcheckpoint_interval\t 25 # steps", 25},
      {"carriage returns", "checkpoint_interval 7\r\n", 7},
      {"a comment glued to the value", "checkpoint_interval 3#x\n", 3},
      {"a line of 300,000 characters", "checkpoint_interval 9 #" + std::string(300000, 'c') + "\n", 9},
      {"blanks before the keyword", std::string(300000, ' ') + "checkpoint_interval 11\n", 11},
  };
  // The long rows show that the limits on a line apply to its words and not to its length: 300,000
  // blanks before the keyword are skipped, and 300,000 characters behind a # are dropped before
  // the limit of 256 characters a word could refuse them.
  for (const auto& row : rows) {
    const testing::TempDir dir;
    dir.write("options.d", row.text);
    EXPECT_EQ(read_run_options(dir.file("options.d"), "options.d").checkpoint_interval, row.checkpoint_interval)
        << row.name;
  }
}

// The deformation and cell-relaxation keywords store what they name.
TEST(RunOptions, DeformationAndCellRelaxationValues) {
  const testing::TempDir dir;
  // Every value differs from its default or from its neighbours, so a value stored in the wrong
  // place shows up. The lateral axes are given as z y, against their index order, to show that
  // each letter sets its own flag.
  dir.write("options.d",
            "deform xz\nstrain_rate -2.5e-2\nstrain_kind true\nlateral barostat z y\n"
            "relax_cell full 1 2 3 4 5 -6\n");
  const RunOptions o = read_run_options(dir.file("options.d"), "options.d");
  EXPECT_EQ(o.deform, DeformAxis::xz);
  // Exact equality is meant: the reader must round the text to the same double as the compiler
  // rounds the literal.
  EXPECT_EQ(o.strain_rate, -2.5e-2);
  EXPECT_EQ(o.strain_kind, StrainKind::true_strain);
  EXPECT_EQ(o.lateral, LateralAxes::barostat);
  // The flags are indexed x, y, z, so "z y" sets 1 and 2 and leaves 0 clear.
  EXPECT_FALSE(o.lateral_axes[0]);
  EXPECT_TRUE(o.lateral_axes[1]);
  EXPECT_TRUE(o.lateral_axes[2]);
  EXPECT_EQ(o.relax_cell, CellRelaxation::full);
  // The six numbers are kept in the order of the line, xx yy zz yz xz xy, with their signs.
  const double stress[6] = {1, 2, 3, 4, 5, -6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(o.relax_stress[k], stress[k]) << k;

  // Short forms of the same keywords. A single number after the form is a pressure: "relax_cell
  // axes 50" fills xx, yy and zz with 50 and leaves the three shear components 0. With no number
  // at all the six stay 0.
  const struct {
    const char* text;
    DeformAxis axis;
    CellRelaxation relax;
    double stress[6];
  } rows[] = {
      {"deform y\n", DeformAxis::y, CellRelaxation::off, {0, 0, 0, 0, 0, 0}},
      {"deform xy\nrelax_cell isotropic\n", DeformAxis::xy, CellRelaxation::isotropic, {0, 0, 0, 0, 0, 0}},
      {"relax_cell axes 50\n", DeformAxis::none, CellRelaxation::axes, {50, 50, 50, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    // The rows share one directory, so each text has to replace the one before. The last row
    // expects DeformAxis::none, which would fail if the deform line of the row above were still
    // there.
    dir.write("options.d", row.text);
    const RunOptions r = read_run_options(dir.file("options.d"), "options.d");
    EXPECT_EQ(r.deform, row.axis) << row.text;
    EXPECT_EQ(r.relax_cell, row.relax) << row.text;
    // The text ends in a newline, so the component's index k prints on a line of its own in a
    // failure message.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r.relax_stress[k], row.stress[k]) << row.text << k;
    EXPECT_EQ(r.lateral, LateralAxes::fixed) << row.text;
  }
}

TEST(RunOptions, FaultsStopWithFileLineAndWord) {
  // Where a text breaks two rules, the row also fixes which one is reported: a number of 257
  // digits is refused as a word over 256 characters, not as a number out of range.
  const struct {
    std::string text;
    const char* message;
  } rows[] = {
      {"# c\n\nchekpoint 10\n", "*** options.d line 3: unknown keyword 'chekpoint'"},
      {"checkpoint_interval\n", "*** options.d line 1: 'checkpoint_interval' needs 1 value, found 0"},
      {"checkpoint_interval # 10\n", "*** options.d line 1: 'checkpoint_interval' needs 1 value, found 0"},
      {"checkpoint_interval 10 20\n",
       "*** options.d line 1: 'checkpoint_interval' takes 1 value, found 2: '20' is one too many"},
      {"checkpoint_interval 0\n",
       "*** options.d line 1: 'checkpoint_interval' takes a whole number of at least 1, not '0'"},
      {"checkpoint_interval -5\n",
       "*** options.d line 1: 'checkpoint_interval' takes a whole number of at least 1, not '-5'"},
      {"checkpoint_interval 1e3\n",
       "*** options.d line 1: 'checkpoint_interval' takes a whole number of at least 1, not '1e3'"},
      {"checkpoint_interval 99999999999\n",
       "*** options.d line 1: 'checkpoint_interval' takes a whole number of at least 1, not '99999999999'"},
      {"checkpoint_interval 10\n\ncheckpoint_interval 10\n",
       "*** options.d line 3: keyword 'checkpoint_interval' repeated (first on line 1)"},
      {"checkpoint_interval " + std::string(257, '1') + "\n",
       "*** options.d line 1: a word longer than 256 characters"},
      {"checkpoint_interval" + std::string(40, ' ') + [] {
         // Builds 40 values, which with the keyword make 41 words, over the limit of 32. The
         // expected message is that of the word limit and not "takes 1 value", so the limit has to
         // act while the line is being split, before the values are counted.
         std::string many;
         for (int k = 0; k < 40; ++k) many += " 1";
         return many;
       }() + "\n",
       "*** options.d line 1: more than 32 words on the line"},
      {"deform w\n", "*** options.d line 1: 'deform' takes x, y, z, xy, xz or yz, not 'w'"},
      {"strain_rate fast\n", "*** options.d line 1: 'strain_rate' takes a real number, not 'fast'"},
      {"strain_rate 1e999\n", "*** options.d line 1: 'strain_rate' takes a real number, not '1e999'"},
      {"strain_rate nan\n", "*** options.d line 1: 'strain_rate' takes a real number, not 'nan'"},
      {"strain_kind log\n", "*** options.d line 1: 'strain_kind' takes engineering or true, not 'log'"},
      {"lateral fixed y\n", "*** options.d line 1: 'lateral fixed' takes no axes, found 'y'"},
      {"lateral barostat y y\n", "*** options.d line 1: 'lateral' names axis 'y' twice"},
      {"lateral barostat q\n", "*** options.d line 1: 'lateral' takes x, y or z, not 'q'"},
      {"relax_cell shape\n", "*** options.d line 1: 'relax_cell' takes isotropic, axes or full, not 'shape'"},
      {"relax_cell full 1 2\n",
       "*** options.d line 1: 'relax_cell' takes a pressure or the six components xx yy zz yz xz xy after its form, "
       "found 2 values"},
      {"relax_cell isotropic 1GPa\n", "*** options.d line 1: 'relax_cell' takes a real number, not '1GPa'"},
  };
  for (const auto& row : rows) {
    const testing::TempDir dir;
    dir.write("options.d", row.text);
    try {
      read_run_options(dir.file("options.d"), "options.d");
      // Reached only when no exception came. This failure does not end the test, so the remaining
      // rows still run.
      ADD_FAILURE() << row.message << ": accepted";
    } catch (const FatalError& error) {
      // An ASSERT rather than an EXPECT, because the next line reads lines[0], which must exist.
      // It also fixes that a fault gives a single line of message.
      ASSERT_EQ(error.lines.size(), 1u);
      // The full text is compared, so a change of wording in the reader needs the same change in
      // these rows.
      EXPECT_EQ(error.lines[0], row.message);
    }
  }
}

TEST(RunOptions, PressureControlKeywords) {
  const testing::TempDir dir;
  // The stress line mixes number forms on purpose: -3e-1 must read as -0.3 and 1E2 as 100.
  dir.write("options.d",
            "barostat full\nbarostat_scheme weak\nstress 1 2.5 -3e-1 0.125 -4 1E2\ncoupling_time 250.5\n"
            "compressibility 0.0023\nbarostat_seed 18446744073709551615\nbarostat_interval 1\n");
  const BarostatOptions o = read_run_options(dir.file("options.d"), "options.d").barostat;
  EXPECT_EQ(o.coupling, CellCoupling::full);
  EXPECT_EQ(o.scheme, BarostatScheme::weak);
  const double stress[6] = {1.0, 2.5, -0.3, 0.125, -4.0, 100.0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(o.stress[k], stress[k]) << k;
  EXPECT_EQ(o.coupling_time, 250.5);
  EXPECT_EQ(o.compressibility, 0.0023);
  // The largest 64-bit unsigned value, 2^64 - 1. Read by way of a double it would round to 2^64
  // and no longer fit; one more is refused in the faults below.
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  // The smallest interval that is accepted, as 0 is a fault.
  EXPECT_EQ(o.interval, 1);

  // Each coupling by name, and pressure as the hydrostatic tensor.
  const struct {
    const char* text;
    CellCoupling coupling;
  } couplings[] = {{"barostat off\n", CellCoupling::off},
                   {"barostat isotropic\npressure -0.5\n", CellCoupling::isotropic},
                   {"barostat axes\n", CellCoupling::axes}};
  for (const auto& row : couplings) {
    dir.write("options.d", row.text);
    const BarostatOptions b = read_run_options(dir.file("options.d"), "options.d").barostat;
    EXPECT_EQ(b.coupling, row.coupling) << row.text;
    // None of these texts has a barostat_scheme line, so this also checks that the scheme stays at
    // its default whatever the coupling.
    EXPECT_EQ(b.scheme, BarostatScheme::stochastic) << row.text;
  }
  // The pressure stands before the barostat line it depends on. The order is free, so whether a
  // barostat line exists can only be judged once the whole file has been read.
  dir.write("options.d", "pressure 1e-4\nbarostat isotropic\n");
  const BarostatOptions hydrostatic = read_run_options(dir.file("options.d"), "options.d").barostat;
  // A pressure p becomes xx = yy = zz = p with no shear, in the component order of the stress
  // line.
  const double expected[6] = {1e-4, 1e-4, 1e-4, 0.0, 0.0, 0.0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(hydrostatic.stress[k], expected[k]) << k;
  // The defaults when only the coupling is given.
  const BarostatOptions defaults;
  // Compared with a default-constructed object instead of written numbers, so a changed default
  // needs no edit here.
  EXPECT_EQ(hydrostatic.coupling_time, defaults.coupling_time);
  EXPECT_EQ(hydrostatic.compressibility, defaults.compressibility);
  EXPECT_EQ(hydrostatic.seed, defaults.seed);
  EXPECT_EQ(hydrostatic.interval, defaults.interval);
}

TEST(RunOptions, PressureControlFaults) {
  const struct {
    std::string text;
    const char* message;
  } rows[] = {
      {"barostat triclinic\n", "*** options.d line 1: 'barostat' takes off, isotropic, axes or full, not 'triclinic'"},
      {"barostat axes\nbarostat_scheme berendsen\n",
       "*** options.d line 2: 'barostat_scheme' takes stochastic or weak, not 'berendsen'"},
      {"barostat axes\npressure 1GPa\n", "*** options.d line 2: 'pressure' takes a pressure in GPa, not '1GPa'"},
      {"barostat axes\npressure nan\n", "*** options.d line 2: 'pressure' takes a pressure in GPa, not 'nan'"},
      {"barostat axes\npressure 1e999\n", "*** options.d line 2: 'pressure' takes a pressure in GPa, not '1e999'"},
      {"barostat full\nstress 1 2 3 4 5\n", "*** options.d line 2: 'stress' needs 6 values, found 5"},
      {"barostat full\nstress 1 2 3 4 5 x\n", "*** options.d line 2: 'stress' takes a stress in GPa, not 'x'"},
      {"barostat axes\ncoupling_time 0\n", "*** options.d line 2: 'coupling_time' takes a positive number, not '0'"},
      {"barostat axes\ncompressibility -2\n",
       "*** options.d line 2: 'compressibility' takes a positive number, not '-2'"},
      {"barostat axes\ncompressibility inf\n",
       "*** options.d line 2: 'compressibility' takes a positive number, not 'inf'"},
      {"barostat axes\nbarostat_seed -1\n",
       "*** options.d line 2: 'barostat_seed' takes a whole number from 0 to 18446744073709551615, not '-1'"},
      {"barostat axes\nbarostat_seed 18446744073709551616\n",
       "*** options.d line 2: 'barostat_seed' takes a whole number from 0 to 18446744073709551615, not "
       "'18446744073709551616'"},
      {"barostat axes\nbarostat_interval 0\n",
       "*** options.d line 2: 'barostat_interval' takes a whole number of at least 1, not '0'"},
      {"barostat axes\npressure 1\n\nstress 1 1 1 0 0 0\n",
       "*** options.d line 4: 'stress' and 'pressure' (line 2) exclude each other"},
      {"barostat axes\nstress 1 1 1 0 0 0\npressure 1\n",
       "*** options.d line 3: 'pressure' and 'stress' (line 2) exclude each other"},
      {"# no coupling\npressure 1\n", "*** options.d line 2: 'pressure' needs a 'barostat' line"},
      {"barostat_interval 5\n", "*** options.d line 1: 'barostat_interval' needs a 'barostat' line"},
      {"barostat axes\nstress 1 1 1 0 0.5 0\n",
       "*** options.d line 2: 'stress' with shear components (yz xz xy) needs 'barostat full'"},
      {"barostat isotropic\nstress 1 1 1 0.1 0 0\n",
       "*** options.d line 2: 'stress' with shear components (yz xz xy) needs 'barostat full'"},
  };
  for (const auto& row : rows) {
    const testing::TempDir dir;
    dir.write("options.d", row.text);
    try {
      read_run_options(dir.file("options.d"), "options.d");
      ADD_FAILURE() << row.message << ": accepted";
    } catch (const FatalError& error) {
      ASSERT_EQ(error.lines.size(), 1u);
      EXPECT_EQ(error.lines[0], row.message);
    }
  }
}

// options_text gives a file that reads back as the options, to the bit; the
// defaults give no line at all.
TEST(RunOptions, TheTextOfOptionsReadsBackAsThem) {
  const testing::TempDir dir;
  // Together with the first test this closes the circle: defaults write nothing, and nothing reads
  // back as defaults.
  EXPECT_EQ(options_text(RunOptions{}), "");
  RunOptions o;
  o.checkpoint_interval = 7;
  // The full coupling is needed here because the stress below has shear components, which the
  // reader refuses with any other coupling.
  o.barostat.coupling = CellCoupling::full;
  o.barostat.scheme = BarostatScheme::weak;
  // Values such as 0.1, 1/3 and -1/7 have no exact short decimal form, so the text must carry
  // enough digits (17 significant ones always suffice for a double) for the reader to land on the
  // same bits.
  const double stress[6] = {0.1, 1.0 / 3.0, -2e-7, 5.0, 0.0, -1.0 / 7.0};
  for (int k = 0; k < 6; ++k) o.barostat.stress[k] = stress[k];
  o.barostat.coupling_time = 123.456789012345678;
  o.barostat.compressibility = 1.0 / 3.0;
  // This is 2^53 + 1. Passed through a double on the way out or in, it would come back as
  // 9007199254740992.
  o.barostat.seed = 9007199254740993ULL;  // not a double
  o.barostat.interval = 3;
  dir.write("options.d", options_text(o));
  const RunOptions r = read_run_options(dir.file("options.d"), "options.d");
  EXPECT_EQ(r.checkpoint_interval, 7);
  EXPECT_EQ(r.barostat.coupling, o.barostat.coupling);
  EXPECT_EQ(r.barostat.scheme, o.barostat.scheme);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.barostat.stress[k], stress[k]) << k;
  EXPECT_EQ(r.barostat.coupling_time, o.barostat.coupling_time);
  EXPECT_EQ(r.barostat.compressibility, o.barostat.compressibility);
  EXPECT_EQ(r.barostat.seed, o.barostat.seed);
  EXPECT_EQ(r.barostat.interval, 3);

  // A second object for the deformation and relaxation options, with the barostat left at its
  // defaults.
  RunOptions cell;
  cell.deform = DeformAxis::xz;
  cell.strain_rate = -1.0 / 3.0;
  cell.strain_kind = StrainKind::true_strain;
  cell.lateral = LateralAxes::barostat;
  cell.lateral_axes[2] = true;
  cell.relax_cell = CellRelaxation::axes;
  // The same values in reverse order, so xx is -1/7 and xy is 0.1. The diagonal entries differ and
  // the shear entries are not zero, so the short form with one pressure could not carry them.
  // Unlike the barostat's stress, this one takes shear components with the axes form.
  for (int k = 0; k < 6; ++k) cell.relax_stress[k] = stress[5 - k];
  dir.write("options.d", options_text(cell));
  const RunOptions c = read_run_options(dir.file("options.d"), "options.d");
  EXPECT_EQ(c.deform, DeformAxis::xz);
  EXPECT_EQ(c.strain_rate, cell.strain_rate);
  EXPECT_EQ(c.strain_kind, StrainKind::true_strain);
  EXPECT_EQ(c.lateral, LateralAxes::barostat);
  // Axes that were not set must stay clear after the round trip, so the text may name z alone.
  EXPECT_FALSE(c.lateral_axes[0] || c.lateral_axes[1]);
  EXPECT_TRUE(c.lateral_axes[2]);
  EXPECT_EQ(c.relax_cell, CellRelaxation::axes);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c.relax_stress[k], stress[5 - k]) << k;
}

TEST(RunOptions, AnOptionsFileThatCannotBeReadStops) {
  const testing::TempDir dir;
  // A directory with the name of the options file is there but cannot be read as one. It must not
  // be mistaken for a missing file, which would run silently with the defaults.
  std::filesystem::create_directory(dir.path() / "options.d");
  try {
    read_run_options(dir.file("options.d"), "options.d");
    ADD_FAILURE() << "a directory was read as the options file";
  } catch (const FatalError& error) {
    // The message names the file alone, with no line number, since no line was read.
    EXPECT_EQ(error.lines[0], "cannot read options.d");
  }
}

}  // namespace
}  // namespace covmd
