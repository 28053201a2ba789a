// The launcher's functions that stand on their own: the Program Files test, the version
// variable reader and the directory load.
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
