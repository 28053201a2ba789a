// Version: dotted numeric versions, each component written canonically and at most 65535.
#include "base/version.h"

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace base {

bool ParseVersionComponents(const std::string& text, std::vector<uint16_t>* components) {
  std::vector<std::string> pieces;
  SplitString(text, '.', &pieces);
  if (pieces.empty()) return false;
  for (const std::string& piece : pieces) {
    int number;
    if (!ParseInt(piece, &number)) return false;
    // Taken unsigned, a negative number is far above the limit.
    if (static_cast<unsigned>(number) > 65535u) return false;
    // Only the canonical spelling counts: no "+", no leading zeros, no "-0".
    if (FormatInt(number) != piece) return false;
    components->push_back(static_cast<uint16_t>(number));
  }
  return true;
}

Version::Version(const std::string& text) {
  std::vector<uint16_t> parsed;
  // A text that fails part-way leaves no components behind.
  if (ParseVersionComponents(text, &parsed)) components_ = std::move(parsed);
}

}  // namespace base
