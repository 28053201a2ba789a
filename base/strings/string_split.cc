// SplitString: the pieces of a text between occurrences of an ASCII separator.
#include "base/strings/string_split.h"

#include "base/check.h"
#include "base/strings/string_util.h"

namespace base {

void SplitString(const std::string& text, char c, std::vector<std::string>* result) {
  // A separator from 0x80 up could match a byte inside a UTF-8 sequence.
  DCHECK(c >= 0);
  DCHECK(c < 0x7F);
  result->clear();
  const size_t length = text.size();
  size_t piece_start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i != length && text[i] != c) continue;
    std::string piece = text.substr(piece_start, i - piece_start);
    TrimWhitespace(piece, TRIM_ALL, &piece);
    // Empty or blank text gives no pieces at all rather than one empty piece.
    if (i != length || !result->empty() || !piece.empty()) result->push_back(std::move(piece));
    piece_start = i + 1;
  }
}

}  // namespace base
