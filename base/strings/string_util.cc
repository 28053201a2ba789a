// ASCII tests and case mapping, whitespace trimming and prefix tests.
#include "base/strings/string_util.h"

namespace base {

namespace {

// U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+180E, U+2000-U+200A, U+200C, U+2028,
// U+2029, U+202F, U+205F, U+3000: 27 units. U+200B (zero width space) is not among them.
inline bool IsWideWhitespace(wchar_t unit) {
  if (unit < 0x80) return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20;
  switch (unit) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x200C:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

// "\t\n\v\f\r ": bytes from 0x80 up, such as a Latin-1 0xA0, are never whitespace here.
inline bool IsASCIIWhitespace(char byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20; }

inline bool IsWhitespaceUnit(wchar_t unit) { return IsWideWhitespace(unit); }
inline bool IsWhitespaceUnit(char byte) { return IsASCIIWhitespace(byte); }

template <typename String>
void TrimWhitespaceT(const String& input, TrimPositions positions, String* output) {
  const size_t length = input.size();
  size_t first = 0;
  size_t last = length;  // One past the last kept unit.
  if (positions & TRIM_LEADING) {
    while (first < length && IsWhitespaceUnit(input[first])) ++first;
  }
  if (positions & TRIM_TRAILING) {
    while (last > first && IsWhitespaceUnit(input[last - 1])) --last;
  }
  // With only leading trimming, all-whitespace text has first == length; with only
  // trailing trimming, last == 0. Both leave nothing.
  if (first >= last) {
    output->clear();
    return;
  }
  // substr copies before the assignment, so input and output may be one string.
  *output = input.substr(first, last - first);
}

template <typename Char>
inline Char FoldASCII(Char unit) {
  return (unit >= 'A' && unit <= 'Z') ? static_cast<Char>(unit + ('a' - 'A')) : unit;
}

}  // namespace

void TrimWhitespace(const std::wstring& input, TrimPositions positions, std::wstring* output) {
  TrimWhitespaceT(input, positions, output);
}

void TrimWhitespace(const std::string& input, TrimPositions positions, std::string* output) {
  TrimWhitespaceT(input, positions, output);
}

bool IsStringASCII(std::string_view text) {
  for (char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

bool IsStringASCII(std::wstring_view text) {
  for (wchar_t unit : text) {
    if (static_cast<unsigned>(unit) > 0x7F) return false;
  }
  return true;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix, bool case_sensitive) {
  if (prefix.size() > text.size()) return false;
  if (case_sensitive) return text.compare(0, prefix.size(), prefix) == 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldASCII(text[i]) != FoldASCII(prefix[i])) return false;
  }
  return true;
}

std::string ToLowerASCII(std::string_view text) {
  std::string result(text);
  for (char& byte : result) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + ('a' - 'A'));
  }
  return result;
}

std::string ToUpperASCII(std::string_view text) {
  std::string result(text);
  for (char& byte : result) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - ('a' - 'A'));
  }
  return result;
}

}  // namespace base
