// Small text utilities: ASCII tests and case mapping, whitespace trimming, prefix tests.
#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <string>
#include <string_view>

namespace base {

enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1,
  TRIM_TRAILING = 2,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// The wide form trims the 27-unit Unicode whitespace set, the narrow form "\t\n\v\f\r ".
// input and output may be the same string.
void TrimWhitespace(const std::wstring& input, TrimPositions positions, std::wstring* output);
void TrimWhitespace(const std::string& input, TrimPositions positions, std::string* output);

bool IsStringASCII(std::string_view text);
bool IsStringASCII(std::wstring_view text);

// Case-insensitive mode folds A-Z only (é and É differ). An empty prefix matches.
bool StartsWith(std::wstring_view text, std::wstring_view prefix, bool case_sensitive);

// A-Z <=> a-z; every other byte, including all from 0x80, stays.
std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
