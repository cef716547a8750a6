// Number forms of the writers and messages, row by row.
#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace covmd {
namespace {

// The text is formatted while the table is built, so rows from format_e, format_f and format_i,
// which take different arguments, can share one comparison loop.
struct FixedCase {
  const char* name;
  std::string got;
  const char* expected;
};

TEST(Format, FixedWidthFields) {
  const double inf = std::numeric_limits<double>::infinity();
  const FixedCase cases[] = {
      {"E20.11 positive", format_e(1.5, 20, 11), "   0.15000000000E+01"},
      {"E20.11 negative", format_e(-1.5, 20, 11), "  -0.15000000000E+01"},
      {"E20.11 zero", format_e(0.0, 20, 11), "   0.00000000000E+00"},
      {"E20.11 negative zero has no sign", format_e(-0.0, 20, 11), "   0.00000000000E+00"},
      {"E20.11 small exponent", format_e(0.01, 20, 11), "   0.10000000000E-01"},
      {"E20.11 mantissa carry", format_e(0.999999999999, 20, 11), "   0.10000000000E+01"},
      {"E20.11 last digit rounds", format_e(1.0 / 3.0, 20, 11), "   0.33333333333E+00"},
      {"E20.11 two-digit exponent limit", format_e(1e-100, 20, 11), "   0.10000000000E-99"},
      {"E20.11 three-digit exponent replaces E", format_e(1e-101, 20, 11), "   0.10000000000-100"},
      {"E20.11 large three-digit exponent", format_e(2e200, 20, 11), "   0.20000000000+201"},
      {"E too narrow", format_e(-1.5, 8, 11), "********"},
      {"E infinity", format_e(inf, 10, 3), "**********"},
      {"F14.8 negative", format_f(-7.5, 14, 8), "   -7.50000000"},
      {"F10.3 below one keeps its zero", format_f(0.5, 10, 3), "     0.500"},
      {"F4.3 drops the zero when one short", format_f(0.5, 4, 3), ".500"},
      {"F5.3 negative drops the zero", format_f(-0.5, 5, 3), "-.500"},
      {"F9.3 minus of an all-zero value goes", format_f(-0.0001, 9, 3), "    0.000"},
      {"F9.3 just fits", format_f(99999.999, 9, 3), "99999.999"},
      {"F9.3 run_time of 100000 overflows", format_f(100000.0, 9, 3), "*********"},
      {"F9.3 rounding that overflows", format_f(99999.9996, 9, 3), "*********"},
      {"F8.4 energy unit", format_f(103.64344620336463, 8, 4), "103.6434"},
      {"F9.6 seed", format_f(0.6226492524147034, 9, 6), " 0.622649"},
      {"F not a number", format_f(std::nan(""), 6, 2), "******"},
      {"I6", format_i(10, 6), "    10"},
      {"I6 negative", format_i(-5, 6), "    -5"},
      {"I2 too wide", format_i(100, 2), "**"},
      {"I15 32-bit extremes", format_i(-2147483648LL, 15), "    -2147483648"},
  };
  for (const FixedCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

// The width counts characters, not just digits: -10000 has five digits and a minus sign, so it
// needs 6, while 7000 stays at the minimum of 5.
TEST(Format, FieldWidthGrowsOnlyPastTheMinimum) {
  const struct {
    long long largest;
    int minimum;
    int width;
  } cases[] = {{0, 5, 5}, {7000, 5, 5}, {99999, 5, 5}, {100000, 5, 6}, {110592, 5, 6},
               {999999, 6, 6}, {1000000, 6, 7}, {-10000, 5, 6}, {12, 1, 2}};
  for (const auto& c : cases) EXPECT_EQ(field_width(c.largest, c.minimum), c.width) << c.largest;
}

// Values are rounded to nine significant digits and lose trailing zeros but keep the point. The
// form is chosen after rounding: 999999999.6 becomes 1000000000, which no longer fits nine digits
// and so prints as 1.E+09. At the low end 1e-4 is still written out, and anything smaller takes an
// exponent.
TEST(Format, FreeFormatReals) {
  const struct {
    double value;
    const char* expected;  // sign column and magnitude
  } cases[] = {
      {2.5, " 2.5"},
      {3.0, " 3."},
      {1e-5, " 1.E-05"},
      {0.0, " 0."},
      {-0.0, " 0."},
      {-7.5, "-7.5"},
      {1.23456789012, " 1.23456789"},
      {-0.000123456789012, "-0.000123456789"},
      {1e-4, " 0.0001"},
      {9.99999999e-5, " 9.99999999E-05"},
      {123456789.4, " 123456789."},
      {999999999.6, " 1.E+09"},
      {1e9, " 1.E+09"},
      {-2.5e12, "-2.5E+12"},
      {1e-300, " 1.E-300"},
      {100.0, " 100."},
      {0.1, " 0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(free_real(c.value), c.expected) << c.value;
}

TEST(Format, FreeLineItems) {
  // Text adds no blank of its own. The two blanks before 7001 are the one that ends the text and
  // the one the integer brings.
  EXPECT_EQ(FreeLine().text("np= ").integer(7001).text(" greater than npmax= ").integer(7000).view(),
            " np=  7001 greater than npmax=  7000\n");
  // The line's own blank, then each item's blank (and the sign column of a real).
  EXPECT_EQ(FreeLine().integer(3).integer(-2).real(-1.5).real(0.25).view(), "  3 -2 -1.5  0.25\n");
  // A minus sign takes the sign column, so two blanks stand before -12.5 but three before the 0.
  // of the next check.
  EXPECT_EQ(FreeLine().text("minimum energy= ").real(-12.5).view(), " minimum energy=  -12.5\n");
  EXPECT_EQ(FreeLine().text("minimum energy= ").real(0.0).view(), " minimum energy=   0.\n");
}

// lines() must give the same text as view(), cut at the newlines and without them, because that is
// the form FatalError is given.
TEST(Format, FreeLineNewlineStartsEachLineWithABlank) {
  FreeLine line;
  line.text("Maximum ntypes of ").integer(8).text(" exceeded").newline().text("Change NTYPES");
  EXPECT_EQ(line.view(), " Maximum ntypes of  8 exceeded\n Change NTYPES\n");
  const std::vector<std::string> expected = {" Maximum ntypes of  8 exceeded", " Change NTYPES"};
  EXPECT_EQ(line.lines(), expected);
}

TEST(Format, FreeLineWrapsAtEightyColumns) {
  FreeLine line;
  line.text("x");
  for (int k = 0; k < 30; ++k) line.integer(12345);
  const std::string text(line.view());
  // " x" and thirteen items of six columns make exactly 80; the fourteenth wraps.
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first.size(), 80u);
  std::string joined;
  std::size_t start = 0;
  // The loop relies on the newline that ends the text. Without it find would return npos, end + 1
  // would wrap to 0 and the scan would start over for ever.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string piece = text.substr(start, end - start);
    EXPECT_LE(piece.size(), 80u);
    EXPECT_EQ(piece[0], ' ');
    // A continuation line has its own leading blank before the item's blank.
    joined += start == 0 ? piece : piece.substr(1);
    start = end + 1;
  }
  // Built without FreeLine: two characters and thirty items of six, 182 in all.
  std::string expected = " x";
  for (int k = 0; k < 30; ++k) expected += " 12345";
  EXPECT_EQ(joined, expected);  // nothing lost or added by the wrap
}

}  // namespace
}  // namespace covmd
