// Version and ParseVersionComponents: canonical dotted numbers only.
#include "base/version.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The table pins the accepted grammar: spaces and tabs may surround pieces, leading zeros fail
// except a lone "0", each piece must fit 0..65535, and any sign, stray character or empty piece
// rejects the whole text.
TEST(VersionTest, ParsesOnlyCanonicalDottedNumbers) {
  const struct {
    std::string text;
    std::vector<uint16_t> components;  // empty: invalid
  } cases[] = {
      {"2.1.0.5", {2, 1, 0, 5}},
      {"10", {10}},
      {"0", {0}},
      {"0.65535", {0, 65535}},
      {"2.1.4.1905", {2, 1, 4, 1905}},
      {" 1 . 2 .3", {1, 2, 3}},
      {"\t1.2\n", {1, 2}},
      {"1.2.3.4.5.6.7.8", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"", {}},
      {"   ", {}},
      {".", {}},
      {"1..2", {}},
      {".1", {}},
      {"1.", {}},
      {"1.02", {}},
      {"07", {}},
      {"00", {}},
      {"+1.2", {}},
      {"1.-0", {}},
      {"1.65536", {}},
      {"1.-2", {}},
      {"-1", {}},
      {"1.2a", {}},
      {"1,2", {}},
      {"1.2 3", {}},
      {"1.99999999999", {}},
      {"1.4294967297", {}},  // 2^32 + 1 must not wrap to 1
      {"1.\xC3\xA9", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    base::Version version(c.text);
    EXPECT_EQ(!c.components.empty(), version.IsValid());
    // For an invalid text this compares against the empty vector, so a failed Version must also
    // expose no components.
    EXPECT_EQ(c.components, version.components());

    std::vector<uint16_t> parsed;
    EXPECT_EQ(!c.components.empty(), base::ParseVersionComponents(c.text, &parsed));
    // The output vector is checked only on success; what ParseVersionComponents leaves in it after
    // a failure is not pinned here.
    if (!c.components.empty()) {
      EXPECT_EQ(c.components, parsed);
    }
  }
}

// A text that fails after some good pieces leaves the Version without components.
TEST(VersionTest, NoPartialComponents) {
  base::Version version("1.2.3.x");
  EXPECT_FALSE(version.IsValid());
  EXPECT_TRUE(version.components().empty());
}

}  // namespace
