// ClassifyRelease over every (major, minor) boundary, and the record of this process.
#include "base/win/windows_version.h"

#include "gtest/gtest.h"

namespace {

using namespace base::win;

TEST(WindowsVersionTest, ClassifyRelease) {
  const struct {
    int major;
    int minor;
    WindowsRelease expected;
  } kCases[] = {
      {0, 0, RELEASE_PRE_XP},
      {4, 0, RELEASE_PRE_XP},       // NT 4
      {4, 10, RELEASE_PRE_XP},      // 98
      {4, 90, RELEASE_PRE_XP},      // Me
      {5, -1, RELEASE_PRE_XP},
      {5, 0, RELEASE_PRE_XP},       // 2000
      {5, 1, RELEASE_XP},
      {5, 2, RELEASE_SERVER_2003},  // also XP x64
      {5, 3, RELEASE_SERVER_2003},
      {6, 0, RELEASE_VISTA},
      {6, 1, RELEASE_WIN7},
      {6, 2, RELEASE_WIN8},
      {6, 3, RELEASE_WIN8_1},
      {6, 4, RELEASE_WIN8_1},       // never released: still 8.1
      {6, -1, RELEASE_WIN8_1},
      {7, 0, RELEASE_LATER},
      {8, 1, RELEASE_LATER},
      {9, 0, RELEASE_LATER},
      {10, 0, RELEASE_WIN10},
      {10, 5, RELEASE_WIN10},
      {11, 0, RELEASE_LATER},
      {-1, 0, RELEASE_PRE_XP},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    EXPECT_EQ(c.expected, ClassifyRelease(c.major, c.minor));
  }
}

TEST(WindowsVersionTest, RecordDescribesThisSystem) {
  SystemVersionInfo* info = SystemVersionInfo::Instance();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(info, SystemVersionInfo::Instance());
  EXPECT_EQ(info->release(), CurrentWindowsRelease());

  SystemVersionInfo::VersionNumber version = info->version_number();
  EXPECT_EQ(ClassifyRelease(version.major, version.minor), info->release());
  // ntdll's build number carries flags in its top bits; the record keeps the number only.
  EXPECT_GT(version.build, 0);
  EXPECT_LE(version.build, 0xFFFF);

  // Independent of the version setting: what the native system info says.
  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  EXPECT_EQ(static_cast<int>(system.dwNumberOfProcessors), info->processors());
  EXPECT_EQ(65536u, info->allocation_granularity());
}

}  // namespace
