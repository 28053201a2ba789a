// LogStream: number and text forms written by hand, so that composing a record needs neither
// the standard streams nor the printf family.
#include "base/log_stream.h"

#include <charconv>
#include <cstdint>

#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

// Enough for the digits of any 64-bit value.
constexpr int kMaxDecimalDigits = 20;

// Writes the decimal digits of magnitude into the end of buffer; returns the first digit.
char* FormatUnsigned(unsigned long long magnitude, char* end) {
  char* cursor = end;
  do {
    *--cursor = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return cursor;
}

}  // namespace

LogStream& LogStream::operator<<(const char* text) {
  // The standard streams would fail the stream on a null text; a record shows it instead.
  text_.append(text ? text : "(null)");
  return *this;
}

LogStream& LogStream::operator<<(std::string_view text) {
  text_.append(text.data(), text.size());
  return *this;
}

LogStream& LogStream::operator<<(char c) {
  text_.push_back(c);
  return *this;
}

LogStream& LogStream::operator<<(const wchar_t* text) {
  if (!text) return *this << "(null)";
  return *this << std::wstring_view(text);
}

LogStream& LogStream::operator<<(std::wstring_view text) {
  text_.append(WideToUTF8(text));
  return *this;
}

// The standard streams' default form of a bool is its number.
LogStream& LogStream::operator<<(bool value) {
  text_.push_back(value ? '1' : '0');
  return *this;
}

LogStream& LogStream::operator<<(long long value) {
  char buffer[kMaxDecimalDigits + 1];
  char* end = buffer + sizeof(buffer);
  // Negating in unsigned arithmetic keeps the smallest value representable.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  char* first = FormatUnsigned(magnitude, end);
  if (value < 0) *--first = '-';
  text_.append(first, end);
  return *this;
}

LogStream& LogStream::operator<<(unsigned long long value) {
  char buffer[kMaxDecimalDigits];
  char* end = buffer + sizeof(buffer);
  text_.append(FormatUnsigned(value, end), end);
  return *this;
}

// Six significant digits, fixed or exponent form as "%g" chooses:  0.5 => 0.5
// 1234567 => 1.23457e+06   1e-05 => 1e-05   100 => 100
LogStream& LogStream::operator<<(double value) {
  char buffer[32];
  std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
  // 32 bytes hold any double in this form, so the conversion cannot run out of room.
  text_.append(buffer, result.ptr);
  return *this;
}

LogStream& LogStream::operator<<(const void* pointer) {
  static const char kDigits[] = "0123456789ABCDEF";
  constexpr int kHexDigits = static_cast<int>(sizeof(std::uintptr_t) * 2);
  std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(pointer);
  char buffer[kHexDigits];
  for (int i = kHexDigits - 1; i >= 0; --i) {
    buffer[i] = kDigits[bits & 0xF];
    bits >>= 4;
  }
  text_.append(buffer, kHexDigits);
  return *this;
}

}  // namespace base
