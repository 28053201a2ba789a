// UTF-8 <=> UTF-16 conversion with U+FFFD for malformed input, and the ASCII shortcuts.
#include "base/strings/utf_string_conversions.h"

#include <stdint.h>
#include <string.h>

#include "base/check.h"
#include "base/log_stream.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

// Converted text is gathered in a small stack buffer and appended in blocks: appending
// block by block grows the result exactly as appending unit by unit would, at the cost of
// one copy from a buffer that stays in the first-level cache.
const size_t kBlockUnits = 1024;

const wchar_t kReplacementUnit = 0xFFFD;

inline bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Continuation bytes a lead byte expects; 0 for bytes that never start a sequence
// (ASCII is handled before this is asked).
inline int ExpectedContinuations(unsigned char lead) {
  if (lead < 0xC0) return 0;  // 0x80-0xBF: a continuation byte.
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return 0;  // 0xFE, 0xFF.
}

// Decodes the non-ASCII sequence at src[0] (end - src > 0). Returns the code point, or
// -1 when the sequence is malformed; *used receives the bytes it takes.
//
// A malformed sequence takes its lead byte and the continuation bytes right after it,
// at most as many as the lead byte asked for, so that decoding resumes at the first byte
// that could start something new.
inline int32_t DecodeSequence(const unsigned char* src, const unsigned char* end, size_t* used) {
  const unsigned char lead = src[0];
  const int expected = ExpectedContinuations(lead);
  if (expected == 0) {
    *used = 1;
    return -1;
  }
  const size_t available = static_cast<size_t>(end - src - 1);
  const size_t limit = available < static_cast<size_t>(expected) ? available : expected;
  size_t continuations = 0;
  while (continuations < limit && IsContinuationByte(src[1 + continuations])) ++continuations;
  *used = 1 + continuations;
  // Cut short (by the end of the input or by a non-continuation byte), or a 5- or 6-byte
  // form, which can encode nothing Unicode allows.
  if (continuations < static_cast<size_t>(expected) || expected > 3) return -1;

  int32_t value = lead & ((1 << (6 - expected)) - 1);
  for (int k = 1; k <= expected; ++k) {
    value = value * 64 + (src[k] & 0x3F);
    // Above U+10FFFF; visible as soon as the first continuation byte is in.
    if (expected == 3 && k == 1 && value >= 0x110) return -1;
  }
  static const int32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[expected]) return -1;          // Overlong form.
  if (value >= 0xD800 && value <= 0xDFFF) return -1;  // Surrogates are not characters.
  return value;
}

}  // namespace

std::wstring UTF8ToWide(std::string_view utf8) {
  std::wstring wide;
  const size_t length = utf8.size();
  if (length == 0) return wide;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const end = src + length;
  // ASCII-led text usually stays ASCII (one unit per byte); other text averages at most
  // one unit per two bytes for the scripts that need more than one byte.
  wide.reserve(src[0] < 0x80 ? length : length / 2);

  wchar_t block[kBlockUnits];
  while (src < end) {
    wchar_t* dst = block;
    // One slot is kept free so that a surrogate pair always fits.
    wchar_t* const dst_limit = block + kBlockUnits - 1;
    while (src < end && dst < dst_limit) {
      if (*src < 0x80) {
        // ASCII run. Every byte gives one unit, so the run is bounded by the block's room.
        size_t room = static_cast<size_t>(dst_limit - dst);
        size_t left = static_cast<size_t>(end - src);
        const unsigned char* run_end = src + (left < room ? left : room);
        while (run_end - src >= 4) {
          uint32_t word;
          memcpy(&word, src, 4);
          if (word & 0x80808080u) break;
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          dst[3] = src[3];
          dst += 4;
          src += 4;
        }
        while (src < run_end && *src < 0x80) *dst++ = *src++;
        continue;
      }
      // Well-formed 2- and 3-byte forms, the bulk of non-ASCII text, decode inline; anything
      // else, including every malformed form, takes the general path.
      const unsigned lead = *src;
      const size_t left = static_cast<size_t>(end - src);
      if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && IsContinuationByte(src[1])) {
        *dst++ = static_cast<wchar_t>(((lead & 0x1F) << 6) | (src[1] & 0x3F));
        src += 2;
        continue;
      }
      if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && IsContinuationByte(src[1]) &&
          IsContinuationByte(src[2])) {
        const unsigned value = ((lead & 0x0F) << 12) | ((src[1] & 0x3F) << 6) | (src[2] & 0x3F);
        if (value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) {
          *dst++ = static_cast<wchar_t>(value);
          src += 3;
          continue;
        }
      }
      size_t used;
      int32_t code_point = DecodeSequence(src, end, &used);
      src += used;
      if (code_point < 0) {
        *dst++ = kReplacementUnit;
      } else if (code_point <= 0xFFFF) {
        *dst++ = static_cast<wchar_t>(code_point);
      } else {
        code_point -= 0x10000;
        *dst++ = static_cast<wchar_t>(0xD800 + (code_point >> 10));
        *dst++ = static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
      }
    }
    wide.append(block, static_cast<size_t>(dst - block));
  }
  return wide;
}

std::string WideToUTF8(std::wstring_view wide) {
  std::string utf8;
  const size_t length = wide.size();
  if (length == 0) return utf8;
  const uint16_t* src = reinterpret_cast<const uint16_t*>(wide.data());
  const uint16_t* const end = src + length;
  // Any unit needs at most three bytes (a surrogate pair needs four for its two units).
  utf8.reserve(src[0] < 0x80 ? length : length * 3);

  char block[kBlockUnits];
  while (src < end) {
    char* dst = block;
    // Room for the longest encoding, four bytes.
    char* const dst_limit = block + kBlockUnits - 3;
    while (src < end && dst < dst_limit) {
      uint32_t unit = *src;
      if (unit < 0x80) {
        // ASCII run: one byte per unit, checked four units (two 32-bit words) at a time.
        size_t room = static_cast<size_t>(dst_limit - dst);
        size_t left = static_cast<size_t>(end - src);
        const uint16_t* run_end = src + (left < room ? left : room);
        while (run_end - src >= 4) {
          uint32_t pair[2];
          memcpy(pair, src, 8);
          if ((pair[0] | pair[1]) & 0xFF80FF80u) break;
          dst[0] = static_cast<char>(src[0]);
          dst[1] = static_cast<char>(src[1]);
          dst[2] = static_cast<char>(src[2]);
          dst[3] = static_cast<char>(src[3]);
          dst += 4;
          src += 4;
        }
        while (src < run_end && *src < 0x80) *dst++ = static_cast<char>(*src++);
        continue;
      }
      uint32_t code_point = unit;
      ++src;
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        // A lead surrogate needs a trail right after it; anything else (a trail without
        // lead, a lead at the end or before a non-trail) is one malformed unit, and the
        // unit after it is decoded on its own.
        if (unit <= 0xDBFF && src < end && *src >= 0xDC00 && *src <= 0xDFFF) {
          code_point = 0x10000 + ((unit - 0xD800) << 10) + (*src - 0xDC00);
          ++src;
        } else {
          code_point = 0xFFFD;
        }
      }
      if (code_point < 0x800) {
        dst[0] = static_cast<char>(0xC0 | (code_point >> 6));
        dst[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        dst += 2;
      } else if (code_point < 0x10000) {
        dst[0] = static_cast<char>(0xE0 | (code_point >> 12));
        dst[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        dst[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        dst += 3;
      } else {
        dst[0] = static_cast<char>(0xF0 | (code_point >> 18));
        dst[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        dst[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        dst[3] = static_cast<char>(0x80 | (code_point & 0x3F));
        dst += 4;
      }
    }
    utf8.append(block, static_cast<size_t>(dst - block));
  }
  return utf8;
}

std::string WideToASCII(std::wstring_view wide) {
  DCHECK(IsStringASCII(wide)) << wide;
  std::string ascii;
  ascii.reserve(wide.size());
  for (wchar_t unit : wide) ascii.push_back(static_cast<char>(unit & 0xFF));
  return ascii;
}

std::wstring ASCIIToWide(std::string_view ascii) {
  std::wstring wide;
  wide.reserve(ascii.size());
  // Bytes widen as signed values: 0x80-0xFF become 0xFF80-0xFFFF.
  for (char byte : ascii) {
    wide.push_back(static_cast<wchar_t>(static_cast<signed char>(byte)));
  }
  return wide;
}

LogStream& operator<<(LogStream& stream, const wchar_t* text) {
  if (!text) return stream << "(null)";
  return stream << std::wstring_view(text);
}

LogStream& operator<<(LogStream& stream, std::wstring_view text) {
  return stream << std::string_view(WideToUTF8(text));
}

}  // namespace base
