// Conversions between UTF-8 (narrow) and UTF-16 (wide) text, and their ASCII shortcuts.
// Malformed input never fails: each malformed sequence becomes one U+FFFD.
//
//   UTF8ToWide:  C3 A9 => 00E9     E2 28 A1 => FFFD 0028 FFFD     C0 80 => FFFD
//   WideToUTF8:  D83D DE00 => F0 9F 98 80     D83D 0041 => EF BF BD 41
#ifndef BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <string>
#include <string_view>

#include "base/log_stream.h"

namespace base {

std::wstring UTF8ToWide(std::string_view utf8);
std::string WideToUTF8(std::wstring_view wide);

// One byte per unit: the unit's low eight bits (U+00E9 => E9, U+4E2D => 2D).
std::string WideToASCII(std::wstring_view wide);
// One unit per byte, widened as a signed byte (E9 => FFE9).
std::wstring ASCIIToWide(std::string_view ascii);

// Wide text into a log record or check text, as UTF-8 (null as "(null)").
LogStream& operator<<(LogStream& stream, const wchar_t* text);
LogStream& operator<<(LogStream& stream, std::wstring_view text);
inline LogStream& operator<<(LogStream& stream, const std::wstring& text) {
  return stream << std::wstring_view(text);
}

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
