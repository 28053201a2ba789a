// The launcher's functions that stand on their own: the Program Files test, the version
// variable reader, the directory load and the escaping of outside text in records.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "app/install_util.h"
#include "app/main_loader.h"
#include "tests/test_support.h"

namespace {

TEST(InstallUtilTest, PathInFolder) {
  const std::wstring folder = L"C:\\Program Files";
  struct Case {
    const wchar_t* path;
    bool inside;
  } cases[] = {
      {L"C:\\Program Files", true},
      {L"C:\\Program Files\\Quorvin", true},
      {L"c:\\PROGRAM FILES\\Quorvin", true},  // ASCII letters fold
      {L"C:\\Program Files/Quorvin", true},
      {L"C:\\Program Files\\", true},
      {L"C:\\Program FilesX\\Quorvin", false},  // only shares the first characters
      {L"C:\\Program Files (x86)\\Quorvin", false},
      {L"C:\\Program", false},
      {L"D:\\Program Files\\Quorvin", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path #" << (&c - cases));
    EXPECT_EQ(c.inside, installer::IsPathInFolder(c.path, folder));
  }
  // A folder given with its trailing separator (a drive root) contains what follows it.
  EXPECT_TRUE(installer::IsPathInFolder(L"D:\\Quorvin", L"D:\\"));
  EXPECT_FALSE(installer::IsPathInFolder(L"E:\\Quorvin", L"D:\\"));
}

TEST(InstallUtilTest, UserLevelAgainstTheSystemsProgramFiles) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_GE(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder), 0);
  const std::wstring program_files = folder;
  EXPECT_FALSE(installer::IsUserLevelInstall(program_files + L"\\Quorvin"));
  EXPECT_FALSE(installer::IsUserLevelInstall(program_files));
  EXPECT_TRUE(installer::IsUserLevelInstall(program_files + L"X\\Quorvin"));
  EXPECT_TRUE(installer::IsUserLevelInstall(L"C:\\Users\\someone\\AppData\\Quorvin"));
}

class VersionVariableTest : public testing::Test {
 protected:
  void TearDown() override { ::SetEnvironmentVariableW(kName, nullptr); }
  static constexpr const wchar_t* kName = L"QUORVIN_TEST_VERSION_VARIABLE";
};

TEST_F(VersionVariableTest, ReadsOneTo127Units) {
  struct Case {
    size_t units;  // 0 means: set to empty text
    bool read;
  } cases[] = {{1, true}, {2, true}, {127, true}, {128, false}, {129, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " units");
    std::wstring value(c.units, L'7');
    ASSERT_TRUE(::SetEnvironmentVariableW(kName, value.c_str()));
    std::wstring text = L"untouched";
    EXPECT_EQ(c.read, ReadVersionVariable(kName, &text));
    EXPECT_EQ(c.read ? value : std::wstring(L"untouched"), text);
  }
}

TEST_F(VersionVariableTest, AbsentLeavesTextAlone) {
  ::SetEnvironmentVariableW(kName, nullptr);
  std::wstring text = L"untouched";
  EXPECT_FALSE(ReadVersionVariable(kName, &text));
  EXPECT_EQ(L"untouched", text);
}

TEST(EscapeControlUnitsTest, ControlUnitsBecomeHexEscapes) {
  const struct {
    std::wstring text;
    std::wstring escaped;
  } cases[] = {
      {L"", L""},
      {L"2.1.4.1905", L"2.1.4.1905"},
      {L"a\nb", L"a\\x0Ab"},                           // a line feed cannot start a record
      {L"a\r\nb", L"a\\x0D\\x0Ab"},
      {L"a\tb", L"a\tb"},                              // tab stays
      {std::wstring(L"a\0b", 3), L"a\\x00b"},
      {L"\x01\x1B\x1F", L"\\x01\\x1B\\x1F"},
      {L" ~\x7F", L" ~\\x7F"},                        // blank and tilde stay, DEL does not
      {L"\x80\u00e9\u2028\uFFFF", L"\x80\u00e9\u2028\uFFFF"},  // nothing above U+007F
      {L"C:\\dir\\x0A", L"C:\\dir\\x0A"},          // text that merely looks escaped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    EXPECT_EQ(c.escaped, EscapeControlUnits(c.text));
  }
  // Every unit below U+0020 but tab, and U+007F, becomes four units; nothing else changes.
  for (wchar_t unit = 0; unit < 0x100; ++unit) {
    SCOPED_TRACE(static_cast<int>(unit));
    bool control = (unit < 0x20 && unit != L'\t') || unit == 0x7F;
    EXPECT_EQ(control ? 4u : 1u, EscapeControlUnits(std::wstring(1, unit)).size());
  }
}

TEST(LoadFromDirectoryTest, MissingModuleGivesThePathTriedAndTheSystemsError) {
  test::ScopedTempDir temp;
  std::wstring directory = temp.path();
  ::SetLastError(0);
  EXPECT_EQ(nullptr, LoadFromDirectory(&directory));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), ::GetLastError());
  EXPECT_EQ(temp.path() + L"\\Framework.dll", directory);
  // The directory was made current on the way.
  wchar_t current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(0, lstrcmpiW(temp.path().c_str(), current));
  ::SetCurrentDirectoryW(test::ExecutableDirectory().c_str());
}

}  // namespace
