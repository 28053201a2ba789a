// UTF8ToWide, WideToUTF8, WideToASCII and ASCIIToWide: well-formed text, every kind of
// malformed input, and the ASCII shortcuts.
#include "base/strings/utf_string_conversions.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "base/strings/string_util.h"
#include "tests/failed_check.h"

namespace {

// Units become four-digit hex separated by spaces inside brackets, such as [00E9 FFFD], so a
// failure shows exact values even for units that cannot be printed; 8 bytes hold a space, four
// digits and the terminator.
std::string HexUnits(std::wstring_view wide) {
  std::string text;
  char unit[8];
  for (wchar_t c : wide) {
    snprintf(unit, sizeof(unit), "%s%04X", text.empty() ? "" : " ", static_cast<unsigned>(c));
    text += unit;
  }
  return "[" + text + "]";
}

std::string HexBytes(std::string_view bytes) {
  std::string text;
  char byte[8];
  for (char c : bytes) {
    // Going through unsigned char stops a signed char such as 0xE9 from widening to a negative
    // value and printing as a long hex number.
    snprintf(byte, sizeof(byte), "%s%02X", text.empty() ? "" : " ",
             static_cast<unsigned>(static_cast<unsigned char>(c)));
    text += byte;
  }
  return "[" + text + "]";
}

::testing::AssertionResult SameUnits(const std::wstring& expected, const std::wstring& actual) {
  // Returning an AssertionResult lets EXPECT_TRUE print both sides in hex instead of raw wide or
  // byte strings.
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << HexUnits(expected) << ", got " << HexUnits(actual);
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << HexBytes(expected) << ", got " << HexBytes(actual);
}

struct Utf8Case {
  std::string utf8;
  std::wstring wide;
  const char* what;
};

TEST(UTF8ToWideTest, WellFormedAndMalformedInput) {
  // Well-formed rows mark the first and last code point of each length, with the surrogate gap on
  // either side. Malformed rows follow the rule that ReferenceDecode in the random test also
  // follows: each malformed lead, with the continuation bytes it announces and that actually
  // follow it, becomes one U+FFFD. So "C0 80" is one U+FFFD, while "F8" followed by five
  // continuations is two.
  const Utf8Case cases[] = {
      {"", L"", "empty"},
      {"Quorvin 2.1", L"Quorvin 2.1", "plain ASCII"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3), "a NUL byte is ASCII"},
      {"\x7F", L"\x007F", "last 1-byte"},
      {"\xC2\x80", L"\x0080", "U+0080, first 2-byte"},
      {"\xC3\xA9", L"\x00E9", "U+00E9"},
      {"\xDF\xBF", L"\x07FF", "U+07FF, last 2-byte"},
      {"\xE0\xA0\x80", L"\x0800", "U+0800, first 3-byte"},
      {"\xE4\xB8\xAD", L"\x4E2D", "U+4E2D"},
      {"\xED\x9F\xBF", L"\xD7FF", "U+D7FF, just below the surrogates"},
      {"\xEE\x80\x80", L"\xE000", "U+E000, just above the surrogates"},
      {"\xEF\xBF\xBD", L"\xFFFD", "U+FFFD itself"},
      {"\xEF\xBF\xBF", L"\xFFFF", "U+FFFF, last 3-byte"},
      {"\xF0\x90\x80\x80", L"\xD800\xDC00", "U+10000, first 4-byte"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00", "U+1F600"},
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF", "U+10FFFF, last code point"},
      // Malformed input: one U+FFFD per malformed sequence.
      {"\xC0\x80", L"\xFFFD", "C0 80: overlong U+0000"},
      {"\xC1\xBF", L"\xFFFD", "C1 BF: overlong U+007F"},
      {"\xE0\x9F\xBF", L"\xFFFD", "E0 9F BF: overlong U+07FF"},
      {"\xF0\x8F\xBF\xBF", L"\xFFFD", "F0 8F BF BF: overlong U+FFFF"},
      {"\xED\xA0\x80", L"\xFFFD", "ED A0 80: lead surrogate D800"},
      {"\xED\xBF\xBF", L"\xFFFD", "ED BF BF: trail surrogate DFFF"},
      {"\xED\xA0\xBD\xED\xB8\x80", L"\xFFFD\xFFFD", "surrogate pair encoded as two 3-byte forms"},
      {"\xF4\x90\x80\x80", L"\xFFFD", "F4 90 80 80: U+110000"},
      {"\xF7\xBF\xBF\xBF", L"\xFFFD", "F7 BF BF BF: far beyond U+10FFFF"},
      {"\xF8\x88\x80\x80\x80", L"\xFFFD", "F8 + 4 continuations: 5-byte form"},
      {"\xFC\x84\x80\x80\x80\x80", L"\xFFFD", "FC + 5 continuations: 6-byte form"},
      {"\xF8\x88\x80\x80\x80\x80", L"\xFFFD\xFFFD", "5-byte form takes 4 continuations, not 5"},
      {"\xE2\x28\xA1", L"\xFFFD(\xFFFD", "E2 28 A1: lead cut by ASCII, stray continuation"},
      {"\x80\x80", L"\xFFFD\xFFFD", "80 80: two stray continuations"},
      {"\xBF", L"\xFFFD", "BF: stray continuation"},
      {"\xFE\xFF", L"\xFFFD\xFFFD", "FE FF: never lead bytes"},
      {"\xFE\x80", L"\xFFFD\xFFFD", "FE takes no continuation"},
      {"\xE2\x82", L"\xFFFD", "E2 82 at the end: 3-byte form cut short"},
      {"\xF0\x9F\x98", L"\xFFFD", "F0 9F 98 at the end: 4-byte form cut short"},
      {"\xF0", L"\xFFFD", "F0 alone at the end"},
      {"\xE2\x41", L"\xFFFD\x0041", "E2 41 at the end: one U+FFFD, then A"},
      {"\xF0\x9F\x41\x42", L"\xFFFD\x0041\x0042", "4-byte lead cut by ASCII after one byte"},
      {"\xC3\xC3\xA9", L"\xFFFD\x00E9", "lead followed by another lead"},
      {"\xC3\xA9\xA9", L"\x00E9\xFFFD", "well-formed pair followed by a stray continuation"},
      {"\xE0\x80\x80", L"\xFFFD", "E0 80 80: overlong, one U+FFFD for the whole"},
      {"\xF5\x80\x80\x80", L"\xFFFD", "F5 80 80 80: beyond U+10FFFF"},
      {"\xF4\x90\x41", L"\xFFFD\x0041", "out-of-range start cut short by ASCII"},
      {"a\xFF"
       "b\xC3\xA9"
       "c",
       L"a\xFFFD"
       L"b\x00E9"
       L"c",
       "mixed"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(SameUnits(c.wide, base::UTF8ToWide(c.utf8)));
  }
}

// The view form reads only the given length; no terminator is needed or looked at.
TEST(UTF8ToWideTest, ReadsOnlyTheView) {
  const char text[] = "\xC3\xA9\xC3\xA9";
  // A length of 2 covers only the first é, and the result holds only it, so the second copy is
  // never read.
  EXPECT_TRUE(SameUnits(L"\x00E9", base::UTF8ToWide(std::string_view(text, 2))));
  // A view that cuts the second sequence in half.
  EXPECT_TRUE(SameUnits(L"\x00E9\xFFFD", base::UTF8ToWide(std::string_view(text, 3))));
}

// Long input is converted in blocks; sequences that straddle a block boundary, at every
// offset around it, come out whole.
TEST(UTF8ToWideTest, SequencesAcrossBlockBoundaries) {
  // Each tail is either a whole sequence or one cut short, so it tests both whole output and
  // U+FFFD across a boundary.
  const struct {
    const char* utf8;
    const wchar_t* wide;
  } tails[] = {
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // U+1F600, two units
      {"\xE4\xB8\xAD", L"\x4E2D"},
      {"\xE2\x82", L"\xFFFD"},  // cut short by the end
      {"\xE2\x82z", L"\xFFFDz"},
  };
  // Prefix lengths from 1015 to 1030 move the start of the tails by one byte at a time, and each
  // tail is appended three times. This way every offset in that range falls inside some multi-byte
  // sequence, whatever block boundary lies there.
  for (size_t prefix = 1015; prefix <= 1030; ++prefix) {
    for (const auto& tail : tails) {
      SCOPED_TRACE(::testing::Message()
                   << "ASCII prefix " << prefix << ", tail " << HexBytes(tail.utf8));
      std::string utf8(prefix, 'x');
      std::wstring wide(prefix, L'x');
      for (int repeat = 0; repeat < 3; ++repeat) {
        utf8 += tail.utf8;
        wide += tail.wide;
      }
      EXPECT_TRUE(SameUnits(wide, base::UTF8ToWide(utf8)));
    }
  }
}

struct WideCase {
  std::wstring wide;
  std::string utf8;
  const char* what;
};

TEST(WideToUTF8Test, WellFormedAndMalformedInput) {
  const WideCase cases[] = {
      {L"", "", "empty"},
      {L"Quorvin 2.1", "Quorvin 2.1", "plain ASCII"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3), "a NUL unit is ASCII"},
      {L"\x007F", "\x7F", "last 1-byte"},
      {L"\x0080", "\xC2\x80", "first 2-byte"},
      {L"\x00E9", "\xC3\xA9", "U+00E9"},
      {L"\x07FF", "\xDF\xBF", "last 2-byte"},
      {L"\x0800", "\xE0\xA0\x80", "first 3-byte"},
      {L"\x4E2D", "\xE4\xB8\xAD", "U+4E2D"},
      {L"\xFFFF", "\xEF\xBF\xBF", "U+FFFF"},
      {L"\xD800\xDC00", "\xF0\x90\x80\x80", "U+10000"},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80", "U+1F600"},
      {L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", "U+10FFFF"},
      {L"\xD83D\x0041", "\xEF\xBF\xBD\x41", "lead surrogate before A"},
      {L"\xDE00", "\xEF\xBF\xBD", "lone trail surrogate"},
      {L"\xD83D", "\xEF\xBF\xBD", "lead surrogate at the end"},
      {L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "trail before lead: two malformed units"},
      {L"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "lead, then a full pair"},
      {L"\xD800\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", "two leads"},
      {L"\xD83D\x00E9", "\xEF\xBF\xBD\xC3\xA9", "lead before a 2-byte character"},
      {L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z", "pair between ASCII"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(SameBytes(c.utf8, base::WideToUTF8(c.wide)));
  }
}

// The same sliding-prefix check in the other direction, with surrogate pairs and a lone lead
// surrogate straddling the offsets from 1012 to 1030.
TEST(WideToUTF8Test, SequencesAcrossBlockBoundaries) {
  const struct {
    const wchar_t* wide;
    const char* utf8;
  } tails[] = {
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {L"\x4E2D", "\xE4\xB8\xAD"},
      {L"\xD83D", "\xEF\xBF\xBD"},
      {L"\xD83Dz", "\xEF\xBF\xBDz"},
  };
  for (size_t prefix = 1012; prefix <= 1030; ++prefix) {
    for (const auto& tail : tails) {
      SCOPED_TRACE(::testing::Message()
                   << "ASCII prefix " << prefix << ", tail " << HexUnits(tail.wide));
      std::wstring wide(prefix, L'x');
      std::string utf8(prefix, 'x');
      for (int repeat = 0; repeat < 3; ++repeat) {
        wide += tail.wide;
        utf8 += tail.utf8;
      }
      EXPECT_TRUE(SameBytes(utf8, base::WideToUTF8(wide)));
    }
  }
}

// Text made only of supplementary characters after 0 to 7 ASCII units puts a 4-byte
// sequence (UTF-8) or a surrogate pair (UTF-16) at every offset around the end of the
// conversion's stack block, through the decoding path rather than the ASCII run. Each block
// keeps room so that the last sequence always fits; without it one would be written past the
// block while the result stayed right, which only the checked tree's stack guard sees (the
// process then ends on the function's return).
TEST(UTFConversionTest, SupplementaryCharactersAtEveryOffsetOfTheBlockEnd) {
  const char kUtf8[] = "\xF0\x9F\x98\x80";  // U+1F600
  const wchar_t kWide[] = L"\xD83D\xDE00";
  // Prefixes 0 to 7 shift the fixed run of 4-byte sequences and 2-unit pairs through every
  // alignment against a fixed boundary.
  for (size_t prefix = 0; prefix < 8; ++prefix) {
    SCOPED_TRACE(::testing::Message() << "ASCII prefix " << prefix);
    std::string utf8(prefix, 'x');
    std::wstring wide(prefix, L'x');
    // Three blocks' worth of output in either direction.
    for (int i = 0; i < 800; ++i) {
      utf8 += kUtf8;
      wide += kWide;
    }
    EXPECT_TRUE(SameUnits(wide, base::UTF8ToWide(utf8)));
    EXPECT_TRUE(SameBytes(utf8, base::WideToUTF8(wide)));
  }
}

// Each unit keeps only its low 8 bits: U+4E2D becomes 0x2D, and U+0131 becomes 0x31, the digit 1.
TEST(WideToASCIITest, KeepsTheLowEightBits) {
  const WideCase cases[] = {
      {L"", "", "empty"},
      {L"draxen-version", "draxen-version", "ASCII"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3), "NUL kept"},
      {L"\x00E9", "\xE9", "U+00E9 => E9"},
      {L"\x4E2D", "\x2D", "U+4E2D => 2D"},
      {L"\xFFFF", "\xFF", "U+FFFF => FF"},
      {L"1\x0131"
       L"2",
       "1\x31"
       "2",
       "U+0131 => 31, a digit"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Where checks are on, text that is not ASCII breaks the function's check.
    if (base::DebugChecksOn() && !base::IsStringASCII(c.wide)) continue;
    EXPECT_TRUE(SameBytes(c.utf8, base::WideToASCII(c.wide)));
  }
  if (base::DebugChecksOn()) {
    // The check failure is expected, and its message must contain "IsStringASCII".
    EXPECT_CHECK_FAILS(base::WideToASCII(L"\x00E9"), "IsStringASCII");
  }
}

// Each char widens as a signed value, so bytes 0x80-0xFF sign-extend. For example, 0x80 is -128,
// which as a 16-bit unit is 0xFF80, and UTF-8 is widened byte by byte, not decoded.
TEST(ASCIIToWideTest, WidensAsSignedBytes) {
  const Utf8Case cases[] = {
      {"", L"", "empty"},
      {"Framework.dll", L"Framework.dll", "ASCII"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3), "NUL kept"},
      {"\x7F", L"\x007F", "7F stays"},
      {"\x80", L"\xFF80", "80 => FF80"},
      {"\xE9", L"\xFFE9", "E9 => FFE9"},
      {"\xFF", L"\xFFFF", "FF => FFFF"},
      {"\xC3\xA9", L"\xFFC3\xFFA9", "UTF-8 is not decoded"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(SameUnits(c.wide, base::ASCIIToWide(c.utf8)));
  }
}

}  // namespace
