// SplitString: pieces, trimming, empty pieces and the empty-text rule.
#include "base/strings/string_split.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Text that is empty or only whitespace gives no pieces, while a lone separator gives two empty
// pieces. Otherwise n separators give n+1 pieces, each trimmed of ASCII whitespace at both ends
// but not inside: " 1 . 2 " gives "1" and "2", while "a b" stays whole.
TEST(SplitStringTest, SplitsAtEachSeparatorAndTrimsThePieces) {
  const struct {
    std::string text;
    char separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", '.', {}},
      {"   ", '.', {}},
      {"\t\r\n", '.', {}},
      {"1", '.', {"1"}},
      {"1.2.3", '.', {"1", "2", "3"}},
      {"1..2", '.', {"1", "", "2"}},
      {".", '.', {"", ""}},
      {" . ", '.', {"", ""}},
      {"1.", '.', {"1", ""}},
      {".1", '.', {"", "1"}},
      {" 1 . 2 ", '.', {"1", "2"}},
      {"\t1\n.\v2\f.\r3 ", '.', {"1", "2", "3"}},
      {"a b.c", '.', {"a b", "c"}},  // inner blanks stay
      {"1,2.3", ',', {"1", "2.3"}},
      {"a\xA0.b", '.', {"a\xA0", "b"}},  // 0xA0 is not ASCII whitespace
      {"x y z", ' ', {"x", "y", "z"}},
      {"x  y", ' ', {"x", "", "y"}},
      {std::string("a\0b", 3), '\0', {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" at '" << c.separator << "'");
    // Starting the vector at "stale" checks that SplitString replaces the output instead of
    // appending to it, also in rows whose expected result is empty.
    std::vector<std::string> pieces = {"stale"};
    base::SplitString(c.text, c.separator, &pieces);
    EXPECT_EQ(c.pieces, pieces);
  }
}

}  // namespace
