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
      {0, 0, RELEASE_PRE_XP},      {4, 0, RELEASE_PRE_XP},       // NT 4
      {4, 10, RELEASE_PRE_XP},                                   // 98
      {4, 90, RELEASE_PRE_XP},                                   // Me
      {5, -1, RELEASE_PRE_XP},     {5, 0, RELEASE_PRE_XP},       // 2000
      {5, 1, RELEASE_XP},          {5, 2, RELEASE_SERVER_2003},  // also XP x64
      {5, 3, RELEASE_SERVER_2003}, {6, 0, RELEASE_VISTA},
      {6, 1, RELEASE_WIN7},        {6, 2, RELEASE_WIN8},
      {6, 3, RELEASE_WIN8_1},      {6, 4, RELEASE_WIN8_1},  // never released: still 8.1
      {6, -1, RELEASE_WIN8_1},     {7, 0, RELEASE_LATER},
      {8, 1, RELEASE_LATER},       {9, 0, RELEASE_LATER},
      {10, 0, RELEASE_WIN10},      {10, 5, RELEASE_WIN10},
      {11, 0, RELEASE_LATER},      {-1, 0, RELEASE_PRE_XP},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    EXPECT_EQ(c.expected, ClassifyRelease(c.major, c.minor));
  }
}

// The release a (major, minor) pair names, written out here rather than asked of
// ClassifyRelease, for the versions a Wine prefix can report.
bool KnownRelease(DWORD major, DWORD minor, WindowsRelease* release) {
  const struct {
    DWORD major;
    DWORD minor;
    WindowsRelease release;
  } kReleases[] = {{5, 1, RELEASE_XP},    {5, 2, RELEASE_SERVER_2003}, {6, 0, RELEASE_VISTA},
                   {6, 1, RELEASE_WIN7},  {6, 2, RELEASE_WIN8},        {6, 3, RELEASE_WIN8_1},
                   {10, 0, RELEASE_WIN10}};
  for (const auto& known : kReleases) {
    if (known.major == major && known.minor == minor) {
      *release = known.release;
      return true;
    }
  }
  return false;
}

TEST(WindowsVersionTest, RecordDescribesThisSystem) {
  SystemVersionInfo* info = SystemVersionInfo::Instance();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(info, SystemVersionInfo::Instance());

  // What ntdll reports, read here directly; its build number carries flags in its top bits.
  typedef void(WINAPI * RtlGetNtVersionNumbersFunc)(DWORD*, DWORD*, DWORD*);
  RtlGetNtVersionNumbersFunc get_numbers =
      reinterpret_cast<RtlGetNtVersionNumbersFunc>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
  ASSERT_NE(nullptr, get_numbers);
  DWORD major = 0, minor = 0, build = 0;
  get_numbers(&major, &minor, &build);
  WindowsRelease expected = RELEASE_PRE_XP;
  ASSERT_TRUE(KnownRelease(major, minor, &expected)) << major << "." << minor;

  SystemVersionInfo::VersionNumber version = info->version_number();
  EXPECT_EQ(static_cast<int>(major), version.major);
  EXPECT_EQ(static_cast<int>(minor), version.minor);
  EXPECT_EQ(static_cast<int>(build & 0xFFFF), version.build);
  EXPECT_EQ(expected, info->release());
  EXPECT_EQ(expected, CurrentWindowsRelease());

  // Independent of the version setting: what the native system info says.
  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  EXPECT_EQ(static_cast<int>(system.dwNumberOfProcessors), info->processors());
  EXPECT_EQ(65536u, info->allocation_granularity());
}

}  // namespace
