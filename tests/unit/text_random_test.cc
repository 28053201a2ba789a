// Seeded random text through the UTF-8/UTF-16 conversions: valid text round-trips exactly,
// random bytes decode as an independent reference decoder says, and random 16-bit units
// encode to well-formed UTF-8 that decodes back with only the lone surrogates replaced.
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/strings/utf_string_conversions.h"
#include "tests/reference_text.h"

namespace {

// A seed shared by the three tests; each adds 0, 1 or 2 to it, so their streams differ but stay
// the same from run to run.
const uint32_t kSeed = 0x51A7E5u;

// Each byte becomes two hex digits and a space, for failure messages; 4 bytes hold "XX " plus the
// terminator.
std::string Hex(const std::string& bytes) {
  std::string text;
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof(b), "%02X ", c);
    text += b;
  }
  return text;
}

std::string Hex(const std::wstring& units) {
  std::string text;
  // 6 bytes hold four hex digits, a space and the terminator, enough for any unit up to 0xFFFF.
  char u[6];
  for (wchar_t c : units) {
    snprintf(u, sizeof(u), "%04X ", static_cast<unsigned>(c));
    text += u;
  }
  return text;
}

// Code points below 0x10000 become one unit, and the rest become a surrogate pair. For 0x1F600,
// subtracting 0x10000 leaves 0xF600; shifting right by 10 gives 0x3D, so the lead is 0xD83D, and
// the low 10 bits give 0x200, so the trail is 0xDE00.
void AppendUtf16(uint32_t cp, std::wstring* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<wchar_t>(cp));
  } else {
    out->push_back(static_cast<wchar_t>(0xD800 | ((cp - 0x10000) >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 | ((cp - 0x10000) & 0x3FF)));
  }
}

// Length of the well-formed UTF-8 sequence at text[i], or 0, by the byte ranges of
// well-formed UTF-8 (a formulation independent of the decoder's value arithmetic).
size_t WellFormedLength(const std::string& text, size_t i) {
  // Past the end, at gives -1, which lies in no range, so a sequence cut off by the end of the
  // text gets length 0 without a separate size check.
  auto at = [&](size_t k) -> int {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : -1;
  };
  auto in = [](int byte, int low, int high) { return byte >= low && byte <= high; };
  const int b0 = at(0);
  if (in(b0, 0x00, 0x7F)) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
  // Four leads narrow the range of the second byte: E0 needs at least A0 (no overlong 3-byte
  // forms), ED allows at most 9F (no surrogates), F0 needs at least 90 (no overlong 4-byte forms)
  // and F4 allows at most 8F (nothing above U+10FFFF). Leads C0, C1 and F5-FF reach the final
  // return 0.
  int low = 0x80, high = 0xBF;
  if (b0 == 0xE0) low = 0xA0;
  if (b0 == 0xED) high = 0x9F;
  if (in(b0, 0xE0, 0xEF)) {
    return in(at(1), low, high) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 == 0xF0) low = 0x90;
  if (b0 == 0xF4) high = 0x8F;
  if (in(b0, 0xF0, 0xF4)) {
    return in(at(1), low, high) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The text is walked one sequence at a time, and a single length of 0 makes all of it malformed;
// empty text counts as well formed.
bool IsWellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = WellFormedLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The decoder the conversion must agree with: well-formed sequences decode; anything else
// is one U+FFFD that takes the lead byte and the continuation bytes right after it, up to
// the number the lead byte announces (none for a stray continuation, 0xFE or 0xFF).
std::wstring ReferenceDecode(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = WellFormedLength(text, i);
    if (length != 0) {
      // The mask 0x7F >> length keeps the payload bits of the lead: 5 for 2 bytes, 4 for 3 bytes
      // and 3 for 4 bytes. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
      uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
      AppendUtf16(cp, &out);
      i += length;
      continue;
    }
    size_t announced = 0;
    // The number of continuation bytes a malformed lead announces comes from its high bits: C0-DF
    // announce 1, E0-EF 2, F0-F7 3, F8-FB 4 and FC-FD 5. A stray continuation (80-BF), FE and FF
    // announce none.
    if (lead >= 0xC0 && lead <= 0xFD) {
      announced = lead >= 0xFC ? 5 : lead >= 0xF8 ? 4 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    }
    size_t taken = 1;
    // taken starts at 1 for the lead and takes up to the announced number of continuation bytes,
    // stopping early at the end of the text or at any byte that is not a continuation. So "E2 41"
    // gives U+FFFD and then A, and "E0 80 80" is one U+FFFD.
    while (taken <= announced && i + taken < text.size() &&
           (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
      ++taken;
    }
    out.push_back(0xFFFD);
    i += taken;
  }
  return out;
}

// The text is valid only if every lead surrogate is followed at once by a trail and no trail
// stands alone; the pair's trail is skipped by the extra ++i.
bool IsValidUtf16(const std::wstring& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t u = text[i];
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// Well-formed pairs are kept and every lone lead or trail becomes U+FFFD. This is the text the
// UTF-8 round trip must give back.
std::wstring ReplaceLoneSurrogates(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(u);
      out.push_back(text[++i]);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Mostly short texts, now and then one long enough to cross the converters' blocks.
size_t RandomLength(std::mt19937& random) {
  // About one text in 400 is 900 to 3399 long; the rest are 0 to 39.
  if (random() % 400 == 0) return 900 + random() % 2500;
  return random() % 40;
}

// Stops a broken build from printing thousands of failures.
class FailureBudget {
 public:
  // Every failure is counted, but only the first five return true and get reported, so the loop
  // still runs to the end and the final check sees the full count.
  bool Spend() { return ++failures_ <= 5; }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

TEST(TextRandomTest, ValidTextRoundTrips) {
  std::mt19937 random(kSeed);
  FailureBudget budget;
  for (int n = 0; n < 100000; ++n) {
    std::string utf8;
    std::wstring wide;
    const size_t length = RandomLength(random);
    for (size_t k = 0; k < length; ++k) {
      uint32_t cp;
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          cp = random() % 0x80;
          break;  // ASCII
        case 3:
          cp = 0x80 + random() % (0x800 - 0x80);
          break;  // 2-byte
        case 4:
        case 5:
          cp = 0x800 + random() % (0x10000 - 0x800);
          break;  // 3-byte
        case 6:
          cp = 0x10000 + random() % (0x110000 - 0x10000);
          break;    // 4-byte
        default: {  // the edges of every class
          static const uint32_t kEdges[] = {0x0,    0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                                            0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
          cp = kEdges[random() % (sizeof(kEdges) / sizeof(kEdges[0]))];
        }
      }
      // The 3-byte range and the random draws include D800-DFFF, which cannot stand alone in valid
      // text, so they become U+FFFD and the generated text stays valid in both encodings.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      reference::AppendUtf8(cp, &utf8);
      AppendUtf16(cp, &wide);
    }
    const std::wstring decoded = base::UTF8ToWide(utf8);
    const std::string encoded = base::WideToUTF8(wide);
    // Both directions are checked on the same text: the UTF-8 built by reference::AppendUtf8 must
    // decode to the AppendUtf16 form, and that form must encode back to the same bytes.
    if ((decoded != wide || encoded != utf8) && budget.Spend()) {
      ADD_FAILURE() << "case " << n << "\n utf8:    " << Hex(utf8) << "\n decoded: " << Hex(decoded)
                    << "\n wide:    " << Hex(wide) << "\n encoded: " << Hex(encoded);
    }
  }
  EXPECT_EQ(0, budget.failures());
}

TEST(TextRandomTest, RandomBytesDecodeLikeTheReference) {
  std::mt19937 random(kSeed + 1);
  FailureBudget budget;
  for (int n = 0; n < 60000; ++n) {
    std::string bytes;
    const size_t length = RandomLength(random);
    while (bytes.size() < length) {
      // Weighting toward continuation bytes (two draws in six) and lead bytes C0-FF makes stray,
      // cut-short and overlong sequences common.
      switch (random() % 6) {
        case 0:
          bytes.push_back(static_cast<char>(random() % 0x80));
          break;
        case 1:
        case 2:
          bytes.push_back(static_cast<char>(0x80 + random() % 0x40));
          break;
        case 3:
          bytes.push_back(static_cast<char>(0xC0 + random() % 0x40));
          break;
        case 4:
          bytes.push_back(static_cast<char>(random() % 0x100));
          break;
        default:
          // Any value below 0x110000 can be drawn, surrogates included, so the bytes the decoder
          // must reject turn up as well.
          reference::AppendUtf8(random() % 0x110000, &bytes);
          break;  // surrogates included
      }
    }
    const std::wstring wide = base::UTF8ToWide(bytes);
    const std::wstring expected = ReferenceDecode(bytes);
    const std::string reencoded = base::WideToUTF8(wide);
    // Beyond matching the reference, the decoded text must be valid UTF-16, must encode to
    // well-formed UTF-8, and must decode from that UTF-8 unchanged.
    const bool ok = wide == expected && IsValidUtf16(wide) && IsWellFormedUtf8(reencoded) &&
                    base::UTF8ToWide(reencoded) == wide;
    if (!ok && budget.Spend()) {
      ADD_FAILURE() << "case " << n << "\n bytes:     " << Hex(bytes)
                    << "\n decoded:   " << Hex(wide) << "\n reference: " << Hex(expected);
    }
  }
  EXPECT_EQ(0, budget.failures());
}

TEST(TextRandomTest, RandomUnitsEncodeToWellFormedUtf8) {
  std::mt19937 random(kSeed + 2);
  FailureBudget budget;
  for (int n = 0; n < 60000; ++n) {
    std::wstring units;
    const size_t length = RandomLength(random);
    for (size_t k = 0; k < length; ++k) {
      uint32_t u;
      // Two draws in five are surrogates, lead or trail, so real pairs, lone leads and lone trails
      // all occur; the full-range draw can add surrogates too.
      switch (random() % 5) {
        case 0:
          u = random() % 0x80;
          break;
        case 1:
          u = 0xD800 + random() % 0x400;
          break;  // lead surrogate
        case 2:
          u = 0xDC00 + random() % 0x400;
          break;  // trail surrogate
        default:
          u = random() % 0x10000;
          break;
      }
      units.push_back(static_cast<wchar_t>(u));
    }
    const std::string utf8 = base::WideToUTF8(units);
    const std::wstring back = base::UTF8ToWide(utf8);
    const bool ok = IsWellFormedUtf8(utf8) && back == ReplaceLoneSurrogates(units);
    if (!ok && budget.Spend()) {
      ADD_FAILURE() << "case " << n << "\n units: " << Hex(units) << "\n utf8:  " << Hex(utf8)
                    << "\n back:  " << Hex(back);
    }
  }
  EXPECT_EQ(0, budget.failures());
}

}  // namespace
