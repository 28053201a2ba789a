// TrimWhitespace (both sets), IsStringASCII, StartsWith and ASCII case mapping, each table
// run through the narrow and the wide form where both exist.
#include "base/strings/string_util.h"

#include <string>

#include <gtest/gtest.h>

#include "base/strings/utf_string_conversions.h"

namespace {

using base::TRIM_ALL;
using base::TRIM_LEADING;
using base::TRIM_NONE;
using base::TRIM_TRAILING;

// One trimming row: the input text, which ends to trim, and the exact expected result.
struct TrimCase {
  const char* input;
  base::TrimPositions positions;
  const char* output;
};

// ASCII cases: the two forms must agree, and trimming into the input string itself must
// give the same result as trimming into another string.
TEST(TrimWhitespaceTest, AsciiCasesThroughBothForms) {
  // The same text runs through each TrimPositions value. Whitespace-only text becomes empty under
  // every mode except TRIM_NONE. The set is bytes 09-0D plus 20, and 01, 08 and 0E show that
  // neighbouring control bytes are kept.
  const TrimCase cases[] = {
      {"", TRIM_ALL, ""},
      {"abc", TRIM_ALL, "abc"},
      {"  a b  ", TRIM_ALL, "a b"},
      {"  a b  ", TRIM_LEADING, "a b  "},
      {"  a b  ", TRIM_TRAILING, "  a b"},
      {"  a b  ", TRIM_NONE, "  a b  "},
      {"\t\n\v\f\r x \t\n\v\f\r", TRIM_ALL, "x"},
      {"   ", TRIM_ALL, ""},
      {"   ", TRIM_LEADING, ""},
      {"   ", TRIM_TRAILING, ""},
      {"   ", TRIM_NONE, "   "},
      {" \x01 ", TRIM_ALL, "\x01"},  // control characters outside 09-0D stay
      {"\x08x\x0E", TRIM_ALL, "\x08x\x0E"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.input << "\" positions " << c.positions);
    // Starting the output at "stale" shows the result overwrites it instead of appending.
    std::string narrow_out = "stale";
    base::TrimWhitespace(std::string(c.input), c.positions, &narrow_out);
    EXPECT_EQ(c.output, narrow_out);
    std::string narrow_same = c.input;
    // Input and output are the same string here, so trimming must still come out right while
    // writing over its own source.
    base::TrimWhitespace(narrow_same, c.positions, &narrow_same);
    EXPECT_EQ(c.output, narrow_same);

    std::wstring wide_out = L"stale";
    // Every input here is ASCII, so the widened text holds the same characters and must trim
    // exactly as the narrow one does.
    base::TrimWhitespace(base::ASCIIToWide(c.input), c.positions, &wide_out);
    EXPECT_EQ(base::ASCIIToWide(c.output), wide_out);
    std::wstring wide_same = base::ASCIIToWide(c.input);
    base::TrimWhitespace(wide_same, c.positions, &wide_same);
    EXPECT_EQ(base::ASCIIToWide(c.output), wide_same);
  }
}

TEST(TrimWhitespaceTest, WideSetHasAllItsUnitsAndNoOthers) {
  // The units the wide form treats as whitespace. The loop below checks each of them is trimmed
  // and every other 16-bit unit is kept.
  const wchar_t kSet[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                          0x180E, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                          0x2008, 0x2009, 0x200A, 0x200C, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Checks that the list really holds the 27 units that the string constructor below is told to
  // copy.
  static_assert(sizeof(kSet) / sizeof(kSet[0]) == 27, "27 whitespace units");
  const std::wstring set(kSet, 27);
  // Every unit of the 16-bit range, alone between two letters and at both ends.
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const wchar_t unit = static_cast<wchar_t>(u);
    const bool in_set = set.find(unit) != std::wstring::npos;
    // The text is unit, a, unit, b, unit. A unit in the set must go at both ends but stay between
    // the letters, which shows only the ends are trimmed; for 0x3000 the expected text is a,
    // 0x3000, b. A unit outside the set leaves the text whole.
    std::wstring text = std::wstring(1, unit) + L"a" + unit + L"b" + unit;
    std::wstring out;
    base::TrimWhitespace(text, TRIM_ALL, &out);
    const std::wstring expected = in_set ? std::wstring(L"a") + unit + L"b" : text;
    // Only mismatches are reported, with the unit in hex and whether it should have been trimmed,
    // instead of 65536 separate expectations.
    if (out != expected) {
      ADD_FAILURE() << "unit " << std::hex << u << (in_set ? " should" : " should not")
                    << " be trimmed";
    }
  }
}

// The wide set includes U+3000, U+00A0 and U+200C but not U+200B, so these rows show both sides of
// that line, and a text made only of set units trims to empty.
TEST(TrimWhitespaceTest, WideAndNarrowSetsDiffer) {
  const struct {
    std::wstring input;
    std::wstring wide_output;
    const char* what;
  } cases[] = {
      {L"1.2\x3000", L"1.2", "ideographic space"},
      {L"\x00A0"
       L"1.2\x00A0",
       L"1.2", "no-break space"},
      {L"\x200B"
       L"1\x200B",
       L"\x200B"
       L"1\x200B",
       "zero width space is not whitespace"},
      {L"\x200C"
       L"1\x200C",
       L"1", "zero width non-joiner is"},
      {L"\x3000\x00A0\x2028", L"", "whitespace only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring wide;
    base::TrimWhitespace(c.input, TRIM_ALL, &wide);
    EXPECT_EQ(c.wide_output, wide);
  }
  // The narrow form knows only the six ASCII bytes: a Latin-1 0xA0 or 0x85 stays, and so
  // do the UTF-8 bytes of U+3000.
  const struct {
    std::string input;
    std::string output;
  } narrow_cases[] = {
      {"1.2\xA0", "1.2\xA0"},
      {"\x85"
       "1 ",
       "\x85"
       "1"},
      {" \xE3\x80\x80", "\xE3\x80\x80"},
  };
  // The narrow form looks at single bytes, so the bytes of a multi-byte UTF-8 character are never
  // trimmed even when that character is whitespace in the wide set.
  for (const auto& c : narrow_cases) {
    std::string narrow;
    base::TrimWhitespace(c.input, TRIM_ALL, &narrow);
    EXPECT_EQ(c.output, narrow);
  }
}

// The answer is true only when every unit is at most 0x7F. NUL and 0x7F count as ASCII; 0x80 and
// above do not, in either form, and empty text counts as ASCII.
TEST(IsStringASCIITest, BothForms) {
  const struct {
    std::string narrow;
    std::wstring wide;
    bool ascii;
  } cases[] = {
      {"", L"", true},
      {"abc", L"abc", true},
      {std::string("\0\x7F", 2), std::wstring(L"\0\x7F", 2), true},
      {"a\x80", L"a\x0080", false},
      {"\xFF", L"\x00FF", false},
      {"\xC3\xA9", L"\x00E9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(c.ascii, base::IsStringASCII(c.narrow));
    EXPECT_EQ(c.ascii, base::IsStringASCII(c.wide));
  }
  // Units well above 0xFF, up to 0xFFFF, must also be rejected, not just those in 0x80-0xFF.
  EXPECT_FALSE(base::IsStringASCII(std::wstring_view(L"\x4E2D")));
  EXPECT_FALSE(base::IsStringASCII(std::wstring_view(L"\xFFFF")));
}

// Passing true compares units exactly, and passing false folds only A-Z onto a-z. The two flags
// give the expected result for each mode. An empty prefix matches any text, a prefix longer than
// the text never matches, and a match must begin at the first unit.
TEST(StartsWithTest, BothModes) {
  const struct {
    std::wstring text;
    std::wstring prefix;
    bool case_sensitive;
    bool insensitive;
  } cases[] = {
      {L"ABC", L"ab", false, true},
      {L"abc", L"AB", false, true},
      {L"abc", L"ab", true, true},
      {L"abc", L"abc", true, true},
      {L"abc", L"", true, true},
      {L"", L"", true, true},
      {L"ab", L"abc", false, false},
      {L"AB", L"abc", false, false},
      {L"", L"a", false, false},
      {L"abc", L"b", false, false},
      {L"\x00C9t\x00E9", L"\x00E9t", false, false},  // only A-Z fold
      {L"C:\\Program Files", L"c:\\program", false, true},
      {L"[x", L"{x", false, false},  // '[' and '{' differ by 0x20 but are not letters
      {L"@", L"`", false, false},
  };
  for (const auto& c : cases) {
    // The trace converts both strings to UTF-8 so that the gtest message can print them.
    SCOPED_TRACE(base::WideToUTF8(c.text) + " / " + base::WideToUTF8(c.prefix));
    EXPECT_EQ(c.case_sensitive, base::StartsWith(c.text, c.prefix, true));
    EXPECT_EQ(c.insensitive, base::StartsWith(c.text, c.prefix, false));
  }
}

// The prefix test reads only the view it is given.
TEST(StartsWithTest, ReadsOnlyTheViews) {
  const wchar_t text[] = L"abcdef";
  // The view holds only "ab", shorter than "abc", so the match must fail even though the array
  // goes on with "c".
  EXPECT_FALSE(base::StartsWith(std::wstring_view(text, 2), L"abc", true));
  // The view is "def", starting at offset 3; "DE" matches it only because this call ignores case.
  EXPECT_TRUE(base::StartsWith(std::wstring_view(text + 3, 3), L"DE", false));
}

// "@AZ[`az{" puts the bytes just before and after each letter range next to the letters, and only
// the letters may change. Bytes 0x80 and above, such as the UTF-8 bytes of É and é, stay as they
// are.
TEST(CaseMappingTest, OnlyAsciiLettersChange) {
  const struct {
    std::string input;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"", "", ""},
      {"Draxen-Version", "draxen-version", "DRAXEN-VERSION"},
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
      {"\xC3\x89\xC3\xA9", "\xC3\x89\xC3\xA9", "\xC3\x89\xC3\xA9"},  // UTF-8 É é untouched
      {"\xC0\xE0\xFF", "\xC0\xE0\xFF", "\xC0\xE0\xFF"},
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.lower, base::ToLowerASCII(c.input));
    EXPECT_EQ(c.upper, base::ToUpperASCII(c.input));
  }
  // All 256 byte values: exactly 26 change each way.
  std::string all;
  // The bytes are in order, so each index equals its byte value.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string lower = base::ToLowerASCII(all);
  const std::string upper = base::ToUpperASCII(all);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // For lower case, 65-90 ('A'-'Z') must become their value plus 32 (65 gives 97), and every
    // other byte maps to itself. The cast to unsigned char stops a signed char from turning
    // 0x80-0xFF into negative numbers.
    EXPECT_EQ(b >= 'A' && b <= 'Z' ? b + 32 : b, static_cast<unsigned char>(lower[b]));
    EXPECT_EQ(b >= 'a' && b <= 'z' ? b - 32 : b, static_cast<unsigned char>(upper[b]));
  }
}

}  // namespace
