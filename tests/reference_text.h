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

// The system's UTF-8 form of wide text (WideCharToMultiByte, CP_UTF8).
inline std::string SystemUTF8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0],
                        size, nullptr, nullptr);
  return result;
}

// The system's reading of UTF-8 text (MultiByteToWideChar, CP_UTF8).
inline std::wstring SystemWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  std::wstring result(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0],
                        size);
  return result;
}

}  // namespace reference

#endif  // TESTS_REFERENCE_TEXT_H_
