// SplitString: pieces of a text between occurrences of an ASCII separator, each trimmed.
//
//   "1.2.3" => 1, 2, 3     "1..2" => 1, "", 2     "." => "", ""     "" and "  " => (none)
#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <vector>

namespace base {

void SplitString(const std::string& text, char c, std::vector<std::string>* result);

}  // namespace base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
