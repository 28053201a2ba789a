// Text helpers for tests and benchmarks that stand apart from the library's own conversions,
// so that a fault in those cannot hide itself: a plain UTF-8 encoder and the system's.
#ifndef TESTS_REFERENCE_TEXT_H_
#define TESTS_REFERENCE_TEXT_H_

#include <stdint.h>

#include <string>

#include "base/win/windows_includes.h"

namespace reference {

// Standard UTF-8 of one code point (surrogate values are encoded like any other).
inline void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The system's UTF-8 form of wide text (WideCharToMultiByte, CP_UTF8). One call into a buffer
// of the largest size the text can need, so that the bench times the conversion alone.
inline std::string SystemUTF8(const std::wstring& text) {
  // At most three bytes per unit (a surrogate pair's four bytes come from two units); returns
  // the bytes written, 0 for empty text or on failure.
  std::string result(text.size() * 3, '\0');
  int written =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0],
                            static_cast<int>(result.size()), nullptr, nullptr);
  result.resize(static_cast<size_t>(written));
  return result;
}

// The system's reading of UTF-8 text (MultiByteToWideChar, CP_UTF8), in one call as above.
inline std::wstring SystemWide(const std::string& text) {
  // At most one unit per byte; returns the units written, 0 for empty text or on failure.
  std::wstring result(text.size(), L'\0');
  int written = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      &result[0], static_cast<int>(result.size()));
  result.resize(static_cast<size_t>(written));
  return result;
}

}  // namespace reference

#endif  // TESTS_REFERENCE_TEXT_H_
