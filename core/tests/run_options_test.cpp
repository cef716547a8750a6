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
  EXPECT_EQ(read_run_options(dir.file("options.d"), "options.d").checkpoint_interval, 0);
}

TEST(RunOptions, KeywordsCommentsBlankLinesAndLongLines) {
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
  for (const auto& row : rows) {
    const testing::TempDir dir;
    dir.write("options.d", row.text);
    EXPECT_EQ(read_run_options(dir.file("options.d"), "options.d").checkpoint_interval, row.checkpoint_interval)
        << row.name;
  }
}

TEST(RunOptions, FaultsStopWithFileLineAndWord) {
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
         std::string many;
         for (int k = 0; k < 40; ++k) many += " 1";
         return many;
       }() + "\n",
       "*** options.d line 1: more than 32 words on the line"},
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

TEST(RunOptions, AnOptionsFileThatCannotBeReadStops) {
  const testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "options.d");
  try {
    read_run_options(dir.file("options.d"), "options.d");
    ADD_FAILURE() << "a directory was read as the options file";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.lines[0], "cannot read options.d");
  }
}

}  // namespace
}  // namespace covmd
