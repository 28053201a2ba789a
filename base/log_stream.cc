// LogStream: number and text forms written by hand, so that composing a record needs neither
// the standard streams nor the C99 printf family (only doubles borrow the runtime's digits).
#include "base/log_stream.h"

#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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

// Whether |value| * 10^shift lies exactly halfway between two integers. With value = m * 2^e
// for integers m and e the product is m * 5^shift * 2^(e + shift), or m / 5^-shift *
// 2^(e + shift) for a negative shift: halfway means that m holds every factor 5 divided out
// and that the power of two left over is exactly 2^-1.
bool IsHalfway(double value, int shift) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // subnormal numbers and zero
  if (biased_exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased_exponent - 1075;
  }
  if (mantissa == 0) return false;
  int twos = 0;
  for (; (mantissa & 1) == 0; mantissa >>= 1) ++twos;
  for (int i = shift; i < 0; ++i) {
    if (mantissa % 5 != 0) return false;
    mantissa /= 5;
  }
  return twos + exponent + shift == -1;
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

// The standard streams' default form of a bool is its number.
LogStream& LogStream::operator<<(bool value) {
  text_.push_back(value ? '1' : '0');
  return *this;
}

LogStream& LogStream::operator<<(long long value) {
  char buffer[kMaxDecimalDigits + 1];
  char* end = buffer + sizeof(buffer);
  // Negating in unsigned arithmetic keeps the smallest value representable.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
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
// 1234567 => 1.23457e+06   1e-05 => 1e-05   100 => 100   -0.0 => -0   inf => inf
// Decision: the C runtime's "%.5e" gives the six rounded digits and the exponent after
// rounding, which is all "%g" needs; the form is composed here because the runtime writes
// three exponent digits and its own texts for infinities. <charconv>'s double formatting
// would bring about 180 KB of tables into the executable for this one operator.
LogStream& LogStream::operator<<(double value) {
  if (std::isnan(value)) return *this << (std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return *this << (value < 0 ? "-inf" : "inf");
  constexpr int kPrecision = 6;
  // "-d.ddddde+ddd" and a NUL fit with room to spare.
  char scientific[32];
  // _snprintf is the runtime's own (not the C99 replacement that <stdio.h> maps snprintf
  // to); it returns the length written, negative when the buffer is too small.
  int length = _snprintf(scientific, sizeof(scientific), "%.*e", kPrecision - 1, value);
  if (length <= 0 || length >= static_cast<int>(sizeof(scientific))) return *this;
  const char* cursor = scientific;
  if (*cursor == '-') text_.push_back(*cursor++);
  char digits[kPrecision];
  int count = 0;
  for (; *cursor != 'e' && *cursor != '\0'; ++cursor) {
    if (*cursor >= '0' && *cursor <= '9' && count < kPrecision) digits[count++] = *cursor;
  }
  // The exponent: a sign and at least two digits.
  if (count == 0 || *cursor != 'e' || (cursor[1] != '+' && cursor[1] != '-')) return *this;
  const bool negative_exponent = cursor[1] == '-';
  int exponent = 0;
  for (cursor += 2; *cursor >= '0' && *cursor <= '9'; ++cursor) {
    exponent = exponent * 10 + (*cursor - '0');
  }
  if (negative_exponent) exponent = -exponent;
  // Halfway cases round to the even digit, as the exact conversion does; the runtime rounds
  // them up. An odd last digit after rounding up came from the even one below it.
  if (count == kPrecision && (digits[count - 1] - '0') % 2 == 1 &&
      IsHalfway(value, kPrecision - 1 - exponent)) {
    --digits[count - 1];
  }
  while (count > 1 && digits[count - 1] == '0') --count;  // "%g" drops trailing zeros
  if (exponent < -4 || exponent >= kPrecision) {
    text_.push_back(digits[0]);
    if (count > 1) {
      text_.push_back('.');
      text_.append(digits + 1, count - 1);
    }
    text_.push_back('e');
    text_.push_back(exponent < 0 ? '-' : '+');
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) text_.push_back('0');
    return *this << magnitude;
  }
  if (exponent < 0) {
    text_.append("0.");
    text_.append(static_cast<size_t>(-exponent - 1), '0');
    text_.append(digits, count);
    return *this;
  }
  // exponent + 1 digits before the point, padded with zeros when fewer are significant.
  int whole = exponent + 1;
  text_.append(digits, count < whole ? count : whole);
  if (count < whole) text_.append(static_cast<size_t>(whole - count), '0');
  if (count > whole) {
    text_.push_back('.');
    text_.append(digits + whole, count - whole);
  }
  return *this;
}

LogStream& LogStream::WritePointer(const void* pointer) {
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
