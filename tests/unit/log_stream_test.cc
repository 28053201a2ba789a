// LogStream: the text and number forms that records are composed of.
#include "base/log_stream.h"
#include "base/strings/utf_string_conversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace {

// One write case: a label for the trace, a lambda that streams values into a fresh LogStream, and
// the exact bytes str() must hold afterwards.
struct Case {
  const char* what;
  // A std::function lets each case stream its own mix of types through the matching overloads.
  std::function<void(base::LogStream&)> write;
  std::string expected;
};

// The table fixes every form the stream writes. Narrow text is copied byte for byte, zero bytes
// included, and null text of either width becomes "(null)". Wide text is converted to UTF-8, with
// a surrogate pair joined into one four-byte sequence. Integers appear in signed or unsigned
// decimal by type, bool as 1 or 0, and pointers as eight upper-case hex digits. For example,
// 1234567.0 has seven significant digits, more than "%g" keeps, so it rounds to 1.23457e+06.
TEST(LogStreamTest, WritesEachValueInItsForm) {
  const Case cases[] = {
      // Narrow text, unchanged, in every narrow form.
      {"literal", [](base::LogStream& s) { s << "plain text"; }, "plain text"},
      {"std::string", [](base::LogStream& s) { s << std::string("a\\b/c"); }, "a\\b/c"},
      {"string_view with zero byte", [](base::LogStream& s) { s << std::string_view("a\0b", 3); },
       std::string("a\0b", 3)},
      {"char", [](base::LogStream& s) { s << 'x' << ' ' << 'y'; }, "x y"},
      {"UTF-8 bytes pass through", [](base::LogStream& s) { s << "\xC3\xA9"; }, "\xC3\xA9"},
      {"null narrow text", [](base::LogStream& s) { s << static_cast<const char*>(nullptr); },
       "(null)"},
      // Wide text as UTF-8, in every wide form.
      {"wide ASCII", [](base::LogStream& s) { s << L"MainLoader"; }, "MainLoader"},
      {"wide U+00E9", [](base::LogStream& s) { s << std::wstring(L"caf\u00e9"); },
       "caf\xC3\xA9"},  // 2-byte form
      {"wide U+4E2D", [](base::LogStream& s) { s << std::wstring_view(L"\u4e2d"); },
       "\xE4\xB8\xAD"},  // 3-byte form
      {"wide surrogate pair", [](base::LogStream& s) { s << L"\xD83D\xDE00"; },
       "\xF0\x9F\x98\x80"},  // U+1F600
      {"null wide text", [](base::LogStream& s) { s << static_cast<const wchar_t*>(nullptr); },
       "(null)"},
      // Signed integers in decimal.
      {"int 0", [](base::LogStream& s) { s << 0; }, "0"},
      {"int -1", [](base::LogStream& s) { s << -1; }, "-1"},
      {"int 42", [](base::LogStream& s) { s << 42; }, "42"},
      {"INT_MIN", [](base::LogStream& s) { s << INT_MIN; }, "-2147483648"},
      {"long -7", [](base::LogStream& s) { s << -7L; }, "-7"},
      {"short -300", [](base::LogStream& s) { s << static_cast<short>(-300); }, "-300"},
      {"signed char -5", [](base::LogStream& s) { s << static_cast<signed char>(-5); }, "-5"},
      {"LLONG_MIN", [](base::LogStream& s) { s << LLONG_MIN; }, "-9223372036854775808"},
      {"LLONG_MAX", [](base::LogStream& s) { s << LLONG_MAX; }, "9223372036854775807"},
      // Unsigned integers in unsigned decimal.
      {"UINT_MAX", [](base::LogStream& s) { s << UINT_MAX; }, "4294967295"},
      {"DWORD 0x80000000",
       [](base::LogStream& s) { s << static_cast<unsigned long>(0x80000000UL); }, "2147483648"},
      {"ULLONG_MAX", [](base::LogStream& s) { s << ULLONG_MAX; }, "18446744073709551615"},
      {"unsigned char 200", [](base::LogStream& s) { s << static_cast<unsigned char>(200); },
       "200"},
      {"unsigned short 65535", [](base::LogStream& s) { s << static_cast<unsigned short>(65535); },
       "65535"},
      {"bool", [](base::LogStream& s) { s << true << false; }, "10"},
      // Pointers: eight upper-case hex digits, no prefix.
      {"null pointer", [](base::LogStream& s) { s << static_cast<const void*>(nullptr); },
       "00000000"},
      {"pointer ABCDEF12",
       [](base::LogStream& s) { s << reinterpret_cast<void*>(std::uintptr_t{0xABCDEF12}); },
       "ABCDEF12"},
      {"small pointer",
       [](base::LogStream& s) { s << reinterpret_cast<int*>(std::uintptr_t{0x1a}); }, "0000001A"},
      // Anything else in the default form, here "%g".
      {"double 0.5", [](base::LogStream& s) { s << 0.5; }, "0.5"},
      {"double 100", [](base::LogStream& s) { s << 100.0; }, "100"},
      {"double 0", [](base::LogStream& s) { s << 0.0; }, "0"},
      {"double -2.25", [](base::LogStream& s) { s << -2.25; }, "-2.25"},
      {"double 1234567", [](base::LogStream& s) { s << 1234567.0; }, "1.23457e+06"},
      {"double 1e-05", [](base::LogStream& s) { s << 0.00001; }, "1e-05"},
      {"double 1/3", [](base::LogStream& s) { s << 1.0 / 3.0; }, "0.333333"},
      {"double 999999.5 rounds into the exponent form", [](base::LogStream& s) { s << 999999.5; },
       "1e+06"},
      // Exact halfway values round to the even digit.
      {"double 1234565", [](base::LogStream& s) { s << 1234565.0; }, "1.23456e+06"},
      {"double 1234575", [](base::LogStream& s) { s << 1234575.0; }, "1.23458e+06"},
      {"double 0.0001", [](base::LogStream& s) { s << 0.0001; }, "0.0001"},
      {"double 1e+100", [](base::LogStream& s) { s << 1e100; }, "1e+100"},
      // The exponent's padding to two digits ends at 10, in both directions.
      {"double 1e+09", [](base::LogStream& s) { s << 1e9; }, "1e+09"},
      {"double 1e+10", [](base::LogStream& s) { s << 1e10; }, "1e+10"},
      {"double -1.5e-10", [](base::LogStream& s) { s << -1.5e-10; }, "-1.5e-10"},
      {"double -0", [](base::LogStream& s) { s << -0.0; }, "-0"},
      {"double infinity", [](base::LogStream& s) { s << HUGE_VAL; }, "inf"},
      // Chaining appends in order.
      {"chain", [](base::LogStream& s) { s << "n=" << 5 << L" w=" << 7u << ' ' << -1LL; },
       "n=5 w=7 -1"},
  };
  // Each case builds its own stream, so no text carries over from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::LogStream stream;
    c.write(stream);
    // Compares exact bytes, so a stray terminator or a lost zero byte fails.
    EXPECT_EQ(c.expected, stream.str());
  }
}

// str() gives a writable reference to the stream's buffer. Text placed there first stays, and
// later writes append after it.
TEST(LogStreamTest, AppendsToWhatIsThere) {
  base::LogStream stream;
  stream.str() = "prefix ";
  // The wide U+00E9 arrives as its two UTF-8 bytes, C3 A9, right after the narrow text.
  stream << 12 << ' ' << L"\u00e9";
  EXPECT_EQ("prefix 12 \xC3\xA9", stream.str());
}

}  // namespace
