// Free-format records: separators, records over several lines, number forms,
// and the fatal read errors that name the file and the record.
#include "core/record_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/fatal.h"
#include "core/format.h"
#include "core/tests/temp_dir.h"

namespace covmd {
namespace {

class RecordReaderTest : public ::testing::Test {
 protected:
  RecordReader& open(const std::string& text) {
    dir_.write("data.d", text);
    EXPECT_TRUE(reader_.open(dir_.file("data.d"), "data.d"));
    return reader_;
  }
  testing::TempDir dir_;
  RecordReader reader_;
};

TEST_F(RecordReaderTest, SeparatorsAndRecordsOverSeveralLines) {
  RecordReader& in = open("1, 2\t3\n\n   4,5 rest of the line\n6 7\n  8 ,9\n");
  int a, b, c, d, e;
  ASSERT_TRUE(in.record(a, b, c, d));  // runs over a blank line into the third line
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(d, 4);
  // The rest of the record's last line (5 and the words) is skipped.
  ASSERT_TRUE(in.record(e));
  EXPECT_EQ(e, 6);
  ASSERT_TRUE(in.record(a, b));
  EXPECT_EQ(a, 8);
  EXPECT_EQ(b, 9);
  EXPECT_FALSE(in.record(a));
}

TEST_F(RecordReaderTest, DecimalAndExponentForms) {
  // The last three carry a signed exponent without its letter, the form the
  // writer uses for three-digit exponents.
  RecordReader& in = open("1.5 -2. .25 1e3 1.5D-2 2d0 +3E+2 -4.0e-1 7 0.000 0.1-100 -0.25+101 3.-2\r\n");
  double v[13];
  ASSERT_TRUE(in.record(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]));
  const double expected[13] = {1.5, -2.0, 0.25, 1000.0, 0.015, 2.0, 300.0, -0.4, 7.0, 0.0, 1e-101, -0.25e101, 0.03};
  for (int k = 0; k < 13; ++k) EXPECT_DOUBLE_EQ(v[k], expected[k]) << k;
}

TEST_F(RecordReaderTest, ReadsBackEveryExponentTheWriterProduces) {
  const double values[] = {1.5, -2.5e-99, 1.25e-101, -7.0e150, 3.0e-300};
  std::string text;
  for (double x : values) text += format_e(x, 20, 11);
  RecordReader& in = open(text + "\n");
  for (double x : values) {
    double y = 0.0;
    ASSERT_TRUE(in.read(y)) << x;
    EXPECT_NEAR(y, x, 5e-11 * std::fabs(x)) << x;
  }
}

TEST_F(RecordReaderTest, NonNumbersAreFatalAndNameFileRecordAndToken) {
  const char* reals[] = {"abc", "1.2.3", "0x10", "nan", "inf", "1e", "--1", ".", "1e999", "2.5x", "1.5-", "1+-2"};
  for (const char* token : reals) {
    RecordReader& in = open(std::string("1.0\n2.0 ") + token + "\n");
    double x, y;
    ASSERT_TRUE(in.record(x));
    try {
      in.record(x, y);
      ADD_FAILURE() << token << " was accepted";
    } catch (const FatalError& error) {
      ASSERT_EQ(error.lines.size(), 1u);
      const std::string& line = error.lines[0];
      EXPECT_NE(line.find("data.d"), std::string::npos) << line;
      EXPECT_NE(line.find("record 2"), std::string::npos) << line;
      EXPECT_NE(line.find(token), std::string::npos) << line;
    }
  }
  // Leading white space other than blanks and tabs, and a NUL byte inside
  // the token, are not part of an integer either.
  const std::string integers[] = {"2.5", "1e3", "x", "99999999999", "+-3", "\v5", std::string("7\0" "5", 3)};
  for (const std::string& token : integers) {
    RecordReader& in = open(token + "\n");
    int n;
    EXPECT_THROW(in.record(n), FatalError) << token;
  }
}

TEST_F(RecordReaderTest, LinesOfAnyLength) {
  // Blanks before a value, text after the last value of a record and a
  // record spread over one long line, each far beyond any buffer size.
  const std::string blanks(300000, ' ');
  const std::string words(300000, 'w');
  RecordReader& in = open(blanks + "7" + blanks + words + "\n8 " + std::string(100000, ',') + " 9\n" +
                          std::string(200000, ' ') + "\r\n10\r\n");
  int a, b, c;
  ASSERT_TRUE(in.record(a));
  EXPECT_EQ(a, 7);
  ASSERT_TRUE(in.record(b, c));
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, 9);
  ASSERT_TRUE(in.record(a));  // a line of blanks only is skipped like an empty one
  EXPECT_EQ(a, 10);
  EXPECT_EQ(in.line_number(), 4);
  EXPECT_FALSE(in.record(a));
}

TEST_F(RecordReaderTest, AnOverlongTokenIsFatalAndQuotedShort) {
  RecordReader& in = open("1\n" + std::string(RecordReader::max_token_length + 1, '2') + "\n");
  int n;
  ASSERT_TRUE(in.record(n));
  try {
    in.record(n);
    ADD_FAILURE() << "an overlong token was read";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.lines[0], "data.d, record 2 (line 2): '22222222222222222222...' is longer than 4096 characters");
  }
  // The longest token that is taken.
  RecordReader& longest = open(std::string(RecordReader::max_token_length - 1, '0') + "5\n");
  ASSERT_TRUE(longest.record(n));
  EXPECT_EQ(n, 5);
}

TEST_F(RecordReaderTest, EarlyEndIsNormalForRecordAndFatalForRequire) {
  RecordReader& in = open("1 2\n3\n");
  int a, b, c;
  ASSERT_TRUE(in.record(a, b));
  EXPECT_FALSE(in.record(a, b));  // cut short: the items read so far are set
  EXPECT_EQ(a, 3);

  RecordReader& again = open("1 2\n3\n");
  again.require("record 1", a, b);
  try {
    again.require("block B", a, b, c);
    ADD_FAILURE() << "early end accepted";
  } catch (const FatalError& error) {
    EXPECT_NE(error.lines[0].find("data.d"), std::string::npos) << error.lines[0];
    EXPECT_NE(error.lines[0].find("block B"), std::string::npos) << error.lines[0];
    EXPECT_NE(error.lines[0].find("record 2"), std::string::npos) << error.lines[0];
  }
}

TEST_F(RecordReaderTest, AFileThatCannotBeReadIsNotAnEarlyEnd) {
  // A directory opens for reading but gives a read error, not an end of file.
  std::filesystem::create_directory(dir_.path() / "coord.d");
  if (!reader_.open(dir_.file("coord.d"), "coord.d")) GTEST_SKIP() << "a directory does not open here";
  int n = 0;
  try {
    reader_.record(n);
    ADD_FAILURE() << "a read error taken for the end of the file";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.lines[0], "cannot read coord.d");
  }
}

TEST_F(RecordReaderTest, TitleLineKeepsItsFirstCharactersAndSkipsTheRest) {
  RecordReader& in = open("  a title, with 1 2 commas" + std::string(100000, 'x') + "\n5\n");
  std::string title;
  ASSERT_TRUE(in.read_line(title, 26));
  EXPECT_EQ(title, "  a title, with 1 2 commas");
  int n;
  ASSERT_TRUE(in.record(n));
  EXPECT_EQ(n, 5);
  RecordReader& shorter = open("short\r\n6\n");
  ASSERT_TRUE(shorter.read_line(title, 40));
  EXPECT_EQ(title, "short");
  ASSERT_TRUE(shorter.record(n));
  EXPECT_EQ(n, 6);
  EXPECT_FALSE(shorter.read_line(title, 40));
}

}  // namespace
}  // namespace covmd
