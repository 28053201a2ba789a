// FormatInt and ParseInt: bounds, every failure rule and what the output holds after it.
#include "base/strings/string_number_conversions.h"

#include <limits.h>
#include <stdio.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Each row pairs a value with the exact text FormatInt must give. INT_MIN is there because its
// magnitude, 2147483648, is one more than INT_MAX, so it has no positive int of its own; INT_MIN +
// 1 is the neighbour that does.
TEST(FormatIntTest, WritesDecimalWithSignOnlyWhenNegative) {
  const struct {
    int value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {5, "5"},
      {-5, "-5"},
      {10, "10"},
      {-10, "-10"},
      {65535, "65535"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
      {INT_MIN + 1, "-2147483647"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags any failure in this pass with the expected text, so a table failure names
    // its row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, base::FormatInt(c.value));
  }
}

// The C runtime's formatting is the reference; every value round-trips through ParseInt.
TEST(FormatIntTest, AgreesWithPrintfAndParseInt) {
  // A fixed seed gives the same 20000 values on every run, so any failure comes back with the same
  // value.
  std::mt19937 random(20240517);
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
  for (int i = 0; i < 20000; ++i) {
    // One value in four is reduced modulo 1000. C++ keeps the sign of a negative left operand, so
    // these fall in -999..999, and short and negative small texts are tested next to the mostly
    // ten-digit values of the full range.
    const int value = (i % 4 == 0) ? any(random) % 1000 : any(random);
    // 16 bytes hold the longest result, "-2147483648" with its 11 characters, plus the terminator.
    char expected[16];
    snprintf(expected, sizeof(expected), "%d", value);
    const std::string text = base::FormatInt(value);
    ASSERT_EQ(expected, text) << value;
    int parsed = 0;
    // The formatted text must parse back to exactly the value that produced it.
    ASSERT_TRUE(base::ParseInt(text, &parsed)) << text;
    ASSERT_EQ(value, parsed);
  }
}

// Each row fixes both the return value and the exact output. Rows that fail still fix what lands
// in output: the clamped bound on overflow, the value of the digits read before a bad byte ("12a3"
// gives 12), the full value after leading whitespace (" 5" gives 5), or 0 when no digit comes
// first ("0x10" stops at the x after the 0).
TEST(ParseIntTest, AcceptsWholeDecimalTextInRangeOnly) {
  const struct {
    std::string text;
    bool ok;
    int output;
    const char* what;
  } cases[] = {
      {"0", true, 0, "zero"},
      {"7", true, 7, "one digit"},
      {"007", true, 7, "leading zeros"},
      {"+7", true, 7, "plus sign"},
      {"-7", true, -7, "minus sign"},
      {"-0", true, 0, "minus zero"},
      {"2147483647", true, INT_MAX, "largest"},
      {"-2147483648", true, INT_MIN, "smallest"},
      {"0002147483647", true, INT_MAX, "largest with leading zeros"},
      {"2147483648", false, INT_MAX, "one above: clamped"},
      {"2147483649", false, INT_MAX, "last digit too large: clamped"},
      {"2147483650", false, INT_MAX, "first nine digits too large: clamped"},
      {"21474836470", false, INT_MAX, "eleven digits: clamped"},
      {"99999999999", false, INT_MAX, "far above: clamped"},
      {"99999999999x", false, INT_MAX, "clamped before the bad byte is seen"},
      {"-2147483649", false, INT_MIN, "one below: clamped"},
      {"-21474836480", false, INT_MIN, "eleven digits: clamped"},
      {"", false, 0, "empty"},
      {"-", false, 0, "minus alone"},
      {"+", false, 0, "plus alone"},
      {"+-7", false, 0, "plus then minus"},
      {"--7", false, 0, "two minus signs"},
      {"++7", false, 0, "two plus signs"},
      {"-+7", false, 0, "minus then plus"},
      {" 5", false, 5, "leading blank: full value"},
      {"\t\n\v\f\r5", false, 5, "leading whitespace of every kind"},
      {" -5", false, -5, "leading blank before a minus"},
      {" 2147483648", false, INT_MAX, "leading blank and overflow"},
      {"   ", false, 0, "whitespace only"},
      {"5 ", false, 5, "trailing blank: value so far"},
      {"12a3", false, 12, "letter: value so far"},
      {"-12a", false, -12, "negative, then a letter"},
      {"1.5", false, 1, "decimal point"},
      {"0x10", false, 0, "hexadecimal prefix"},
      {"+ 5", false, 0, "blank after the sign"},
      {"\xEF\xBC\x95", false, 0, "fullwidth digit five"},
      {std::string("5\0", 2), false, 5, "NUL after the digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 12345 is no row's expected output, so every row shows that ParseInt wrote output, including
    // the failing rows that expect 0.
    int output = 12345;
    EXPECT_EQ(c.ok, base::ParseInt(c.text, &output));
    EXPECT_EQ(c.output, output);
  }
}

// The view's length bounds the number; the bytes after it are not read.
TEST(ParseIntTest, ReadsOnlyTheView) {
  const char text[] = "123456";
  int output = 0;
  // The view covers only "123". A parser that read on to the terminator would give 123456, so the
  // expected 123 shows the length is honoured.
  EXPECT_TRUE(base::ParseInt(std::string_view(text, 3), &output));
  EXPECT_EQ(123, output);
}

}  // namespace
