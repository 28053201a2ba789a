// SystemVersionInfo in real processes that Wine runs as different Windows versions: a copy
// of version_probe per version, each with its own Wine AppDefaults setting.
#include <stdio.h>

#include <string>

#include "base/win/windows_version.h"
#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace {

struct ProbeReport {
  int release = -1;
  int major = -1;
  int minor = -1;
  int build = -1;
  int service_pack_major = -1;
  int service_pack_minor = -1;
  int architecture = -1;
  int wow64 = -1;
  int processors = -1;
  unsigned long granularity = 0;
  unsigned long reported_major = 0;
  unsigned long reported_minor = 0;
  unsigned long reported_build = 0;
};

::testing::AssertionResult RunProbe(const std::wstring& exe, const std::wstring& output,
                                    ProbeReport* report) {
  int code = test::RunProcess(L"\"" + exe + L"\" \"" + output + L"\"");
  if (code != 0) return ::testing::AssertionFailure() << "probe exited with " << code;
  std::string text;
  if (!test::ReadFileBytes(output, &text)) {
    return ::testing::AssertionFailure() << "probe wrote no output";
  }
  ProbeReport& r = *report;
  int fields = sscanf(text.c_str(), "%d %d %d %d %d %d %d %d %d %lu %lu %lu %lu", &r.release,
                      &r.major, &r.minor, &r.build, &r.service_pack_major, &r.service_pack_minor,
                      &r.architecture, &r.wow64, &r.processors, &r.granularity, &r.reported_major,
                      &r.reported_minor, &r.reported_build);
  if (fields != 13) return ::testing::AssertionFailure() << "unreadable output: " << text;
  return ::testing::AssertionSuccess();
}

struct VersionCase {
  const wchar_t* wine_version;
  base::win::WindowsRelease release;
  int major, minor, build;
  int service_pack_major;
  // What GetVersionExW reports to a program whose manifest declares Vista to 8.1.
  unsigned long reported_major, reported_minor, reported_build;
};

TEST(ReportedVersionTest, EachWindowsVersionIsRecognised) {
  const VersionCase kCases[] = {
      {L"winxp", base::win::RELEASE_XP, 5, 1, 2600, 3, 5, 1, 2600},
      {L"vista", base::win::RELEASE_VISTA, 6, 0, 6002, 2, 6, 0, 6002},
      {L"win7", base::win::RELEASE_WIN7, 6, 1, 7601, 1, 6, 1, 7601},
      {L"win8", base::win::RELEASE_WIN8, 6, 2, 9200, 0, 6, 2, 9200},
      {L"win81", base::win::RELEASE_WIN8_1, 6, 3, 9600, 0, 6, 3, 9600},
      // The manifest stops at 8.1, so GetVersionExW hides Windows 10 from the program:
      // the record shows ntdll's numbers winning over what the process itself was told.
      {L"win10", base::win::RELEASE_WIN10, 10, 0, 18362, 0, 6, 3, 9600},
  };
  std::wstring probe = test::ExecutableDirectory() + L"\\version_probe.exe";
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(probe.c_str()));
  test::ScopedTempDir temp;
  ASSERT_FALSE(temp.path().empty());

  for (const VersionCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Wine version " << c.wine_version);
    // A distinct file name per version: Wine looks the setting up by the program's name.
    wchar_t name[64];
    wsprintfW(name, L"qv_probe_%ls_%lu.exe", c.wine_version, ::GetCurrentProcessId());
    std::wstring exe = temp.Child(name);
    ASSERT_TRUE(::CopyFileW(probe.c_str(), exe.c_str(), FALSE));
    test::ScopedWineVersion setting(name, c.wine_version);
    ASSERT_TRUE(setting.set());

    ProbeReport report;
    ASSERT_TRUE(RunProbe(exe, temp.Child(std::wstring(name) + L".txt"), &report));
    EXPECT_EQ(c.release, report.release);
    EXPECT_EQ(c.major, report.major);
    EXPECT_EQ(c.minor, report.minor);
    // ntdll reports the build with flags in its top bits; only the number is kept.
    EXPECT_EQ(c.build, report.build);
    EXPECT_EQ(c.service_pack_major, report.service_pack_major);
    EXPECT_EQ(0, report.service_pack_minor);
    EXPECT_EQ(c.reported_major, report.reported_major);
    EXPECT_EQ(c.reported_minor, report.reported_minor);
    EXPECT_EQ(c.reported_build, report.reported_build);
    EXPECT_EQ(base::win::ARCH_X86, report.architecture);
    EXPECT_EQ(base::win::WOW64_OFF, report.wow64);
  }
}

}  // namespace
