// Decimal text <=> signed 32-bit integers; ParseInt accepts only a plain, optionally
// signed number and clamps on overflow.
//
//   ParseInt: "007" => 7 ok   "+7" => 7 ok   " 5" => 5 fails   "2147483648" => 2147483647 fails
#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <string>
#include <string_view>

namespace base {

std::string FormatInt(int value);
// *output is always written, also when the result is false.
[[nodiscard]] bool ParseInt(std::string_view text, int* output);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
