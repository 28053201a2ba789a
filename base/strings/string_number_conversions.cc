// Decimal text <=> signed 32-bit integers.
#include "base/strings/string_number_conversions.h"

#include <limits.h>
#include <stdint.h>

#include <array>

#include "base/check.h"

namespace base {

namespace {

inline bool IsParseWhitespace(char byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20; }

// Reads text made only of digits into *output, checking the bound before each
// multiplication so that nothing overflows. On overflow *output is clamped; on a
// non-digit it keeps the value of the digits before it.
template <bool kNegative>
bool ReadDigits(const char* begin, const char* end, int* output) {
  *output = 0;
  if (begin == end) return false;
  for (const char* it = begin; it != end; ++it) {
    if (*it < '0' || *it > '9') return false;
    const int digit = *it - '0';
    if (it != begin) {
      if (kNegative) {
        if (*output < INT_MIN / 10 || (*output == INT_MIN / 10 && digit > -(INT_MIN % 10))) {
          *output = INT_MIN;
          return false;
        }
      } else {
        if (*output > INT_MAX / 10 || (*output == INT_MAX / 10 && digit > INT_MAX % 10)) {
          *output = INT_MAX;
          return false;
        }
      }
      *output *= 10;
    }
    if (kNegative) {
      *output -= digit;
    } else {
      *output += digit;
    }
  }
  return true;
}

}  // namespace

std::string FormatInt(int value) {
  // Three characters per byte of the value, plus one for the sign: 13, of which a 32-bit
  // value uses at most 11.
  std::array<char, 3 * sizeof(int) + 1> outbuf;
  auto it = outbuf.end();
  // The magnitude is taken unsigned so that INT_MIN has one (2147483648).
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    --it;
    DCHECK(it != outbuf.begin());
    *it = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    --it;
    DCHECK(it != outbuf.begin());
    *it = '-';
  }
  return std::string(it, outbuf.end());
}

bool ParseInt(std::string_view text, int* output) {
  bool valid = true;
  const char* begin = text.data();
  const char* const end = begin + text.size();
  // Leading whitespace makes the text invalid, but the number after it is still read.
  while (begin != end && IsParseWhitespace(*begin)) {
    valid = false;
    ++begin;
  }
  if (begin != end && *begin == '-') {
    if (!ReadDigits<true>(begin + 1, end, output)) return false;
    return valid;
  }
  if (begin != end && *begin == '+') ++begin;
  return ReadDigits<false>(begin, end, output) && valid;
}

}  // namespace base
