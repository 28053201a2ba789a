// The text layer on its own: this program links every object of the foundation and text
// libraries and nothing above them (tests/layers/CMakeLists.txt), so a call from either up
// the layers fails its link. The tests then run a little of each module.
#include <string>
#include <vector>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/log_stream.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/version.h"
#include "gtest/gtest.h"
#include "tests/failed_check.h"

namespace {

TEST(TextLayerTest, ModulesRunWithoutTheLayersAbove) {
  EXPECT_EQ(L"\u00E9\uFFFD", base::UTF8ToWide("\xC3\xA9\xC0"));  // U+00E9, then a bad lead
  base::LogStream stream;
  stream << L"wide " << 12 << ' ' << std::wstring(L"\u00E9");
  EXPECT_EQ("wide 12 \xC3\xA9", stream.str());
  int number = 0;
  EXPECT_TRUE(base::ParseInt("-42", &number));
  EXPECT_EQ(-42, number);
  std::vector<std::string> parts;
  base::SplitString("a.b", '.', &parts);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), parts);
  EXPECT_TRUE(base::Version("2.1.4.1905").IsValid());
  EXPECT_EQ(L"C:\\dir", base::FilePath(L"C:\\dir\\f.exe").DirName().value());
  EXPECT_EQ("abc", base::ToLowerASCII("AbC"));
}

// Without the logging facility a failed check's record still appears, on standard error.
TEST(TextLayerTest, FailedCheckWithoutLoggingWritesToStandardError) {
  if (base::DebugChecksOn()) {
    // The checked tree: the same record, and then the process ends.
    EXPECT_CHECK_FAILS(base::internal::CheckMessage("W.cc", 7, "x < y").stream() << "more",
                       "x < y. more");
    return;
  }
  testing::internal::CaptureStderr();
  { base::internal::CheckMessage("a\\b/Where.cc", 7, "x < y").stream() << "more"; }
  { base::internal::CheckMessage("W.cc", 8, base::BuildCheckOpText(5, 7, "x == y")).stream(); }
  EXPECT_EQ(
      "[ERROR_REPORT:a\\b/Where.cc(7)] Check failed: x < y. more\n"
      "[ERROR_REPORT:W.cc(8)] Check failed: x == y (5 vs. 7)\n",
      testing::internal::GetCapturedStderr());
}

}  // namespace
