// The launcher's functions that stand on their own: the Program Files test, the version
// variable reader, the directory load, the escaping of outside text in records, and the
// launch's results and hooks.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/install_util.h"
#include "app/main_loader.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/win/scoped_handle.h"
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
      {L"a\nb", L"a\\x0Ab"},  // a line feed cannot start a record
      {L"a\r\nb", L"a\\x0D\\x0Ab"},
      {L"a\tb", L"a\tb"},  // tab stays
      {std::wstring(L"a\0b", 3), L"a\\x00b"},
      {L"\x01\x1B\x1F", L"\\x01\\x1B\\x1F"},
      {L" ~\x7F", L" ~\\x7F"},                                 // blank and tilde stay, DEL does not
      {L"\x80\u00e9\u2028\uFFFF", L"\x80\u00e9\u2028\uFFFF"},  // nothing above U+007F
      {L"C:\\dir\\x0A", L"C:\\dir\\x0A"},                      // text that merely looks escaped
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

// ---- The launch: results and hooks ---------------------------------------------------------

// The host path of the built module variants, as this program under Wine reaches it.
std::wstring ModuleVariant(const char* name) {
  std::string host = std::string(QUORVIN_TEST_MODULE_DIR) + "/" + name + ".dll";
  std::wstring path = L"Z:";
  for (char c : host) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

std::wstring ReadVariable(const wchar_t* name) {
  wchar_t buffer[256] = {};
  DWORD length = ::GetEnvironmentVariableW(name, buffer, 256);
  return length < 256 ? std::wstring(buffer, length) : std::wstring();
}

// The version comes from the registry ("pv" under this key of HKEY_CURRENT_USER), so that
// DRAXEN_VERSION is absent until the launch publishes it.
const wchar_t kLaunchKey[] = L"Software\\QuorvinTestLaunch";

// A loader that notes what its hooks saw, in order, and passes a value of its own on.
class RecordingLoader : public MainDllLoader {
 public:
  explicit RecordingLoader(const std::wstring& record_path) : record_path_(record_path) {}

  std::vector<std::string> calls;
  std::wstring before_path, after_path;
  std::wstring version_seen_before;
  bool entry_ran_before = true;
  int code_seen = -1;

 protected:
  void BeforeEntryCall(const std::wstring& module_path) override {
    calls.push_back("before");
    before_path = module_path;
    version_seen_before = ReadVariable(L"DRAXEN_VERSION");
    // The entry writes the record file; it must not have run yet.
    entry_ran_before = ::GetFileAttributesW(record_path_.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  int AfterEntryReturn(int code, const std::wstring& module_path) override {
    calls.push_back("after");
    after_path = module_path;
    code_seen = code;
    return code + 1000;
  }
  std::wstring InstallRegistryPath() override { return kLaunchKey; }

 private:
  std::wstring record_path_;
};

// Each case loads its variant from a versioned directory beside this program (nothing lies
// beside it, so the first attempt fails and the registry names the directory). Every
// variant has a path of its own, as a loaded module stays loaded.
class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    ::GetCurrentDirectoryW(MAX_PATH, saved_directory_);
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES,
              ::GetFileAttributesW((test::ExecutableDirectory() + L"\\Framework.dll").c_str()));
    record_path_ = temp_.Child(L"record.txt");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUORVIN_TEST_RECORD", record_path_.c_str()));
    // As in the process, whose command line the version discovery reads; false from the
    // second test on, when the object exists already.
    (void)base::CommandLine::Init(0, nullptr);
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(saved_directory_);
    ::SetEnvironmentVariableW(L"QUORVIN_TEST_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"DRAXEN_VERSION", nullptr);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kLaunchKey);
    // The modules stay loaded; their directories are left for the next run to reuse.
  }
  // Places the variant as <exe dir>\<version>\Framework.dll; returns that path.
  std::wstring Place(const char* variant, const std::wstring& version) {
    std::wstring directory = test::ExecutableDirectory() + L"\\" + version;
    test::CreateDirectoryTree(directory);
    std::wstring path = directory + L"\\Framework.dll";
    ::CopyFileW(ModuleVariant(variant).c_str(), path.c_str(), FALSE);
    return path;
  }

  // As in the process: the path service's data registers its exit callback with it.
  base::AtExitManager exit_manager_;
  test::ScopedTempDir temp_;
  std::wstring record_path_;
  wchar_t saved_directory_[MAX_PATH] = {};
};

TEST_F(LaunchTest, ResultsAndHooks) {
  const struct {
    const char* variant;  // null: no module anywhere
    const wchar_t* version;
    int result;
    std::vector<std::string> calls;
    int code_seen;
  } cases[] = {
      {nullptr, L"95.0.0.9", 2, {}, -1},                             // nothing loaded
      {"module_no_entry", L"95.0.0.1", 1, {"before"}, -1},           // no entry export
      {"module_entry7", L"95.0.0.2", 1007, {"before", "after"}, 7},  // the hook's value
      {"module_full", L"95.0.0.3", 1000, {"before", "after"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant ? c.variant : "none");
    ::DeleteFileW(record_path_.c_str());
    std::wstring module_path = c.variant ? Place(c.variant, c.version) : std::wstring();
    if (c.variant) {
      ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(module_path.c_str()));
    }
    ::SetEnvironmentVariableW(L"DRAXEN_VERSION", nullptr);
    base::win::ScopedRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kLaunchKey, 0, nullptr, 0,
                                               KEY_SET_VALUE, nullptr, key.receive(), nullptr));
    const std::wstring version = c.version;
    LONG set = ::RegSetValueExW(key.get(), L"pv", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(version.c_str()),
                                static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    key.reset();
    ASSERT_EQ(ERROR_SUCCESS, set);
    RecordingLoader loader(record_path_);

    EXPECT_EQ(c.result, loader.LaunchMainModule(::GetModuleHandleW(nullptr)));

    EXPECT_EQ(c.calls, loader.calls);
    EXPECT_EQ(c.code_seen, loader.code_seen);
    if (!c.variant) continue;
    EXPECT_EQ(module_path, loader.before_path);
    // Before the entry: the version is already published, the entry has not run.
    EXPECT_EQ(c.version, loader.version_seen_before);
    EXPECT_FALSE(loader.entry_ran_before);
    if (c.code_seen >= 0) {
      EXPECT_EQ(module_path, loader.after_path);
    }
  }
}

}  // namespace
