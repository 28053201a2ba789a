// PathService: every key against what Windows itself reports, the cache and its rebuild,
// failing keys, version gates (in child processes with their own reported version), races.
#include "base/path_service.h"

#include <limits.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/base_paths_win.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/win/scoped_co_mem.h"
#include "base/win/windows_includes.h"
#include "base/win/windows_version.h"
#include "tests/failed_check.h"
#include "tests/test_support.h"

#include <shlobj.h>

namespace {

const wchar_t kUntouched[] = L"untouched";

// ---- What the system reports, computed without the library -------------------------------

std::wstring WithoutTrailingSeparator(std::wstring path) {
  // A drive root keeps its separator.
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

bool ShellFolder(int csidl, HANDLE token, std::wstring* path) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, token, SHGFP_TYPE_CURRENT, buffer))) return false;
  *path = buffer;
  return true;
}

// The version the system reports to this process (Wine follows its per-program setting).
bool ReportsAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  ::GetVersionExW(&info);
  return info.dwMajorVersion > major ||
         (info.dwMajorVersion == major && info.dwMinorVersion >= minor);
}

bool IsWow64() {
  typedef BOOL(WINAPI * IsWow64ProcessFunc)(HANDLE, BOOL*);
  IsWow64ProcessFunc is_wow64 = reinterpret_cast<IsWow64ProcessFunc>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  return is_wow64 && is_wow64(::GetCurrentProcess(), &wow64) && wow64;
}

// KF_FLAG_CREATE: make the folder if it is missing (without it a missing folder fails).
const DWORD kKnownFolderCreate = 0x00008000;

bool KnownFolder(const GUID& id, std::wstring* path, DWORD flags = 0) {
  typedef HRESULT(WINAPI * Func)(const GUID&, DWORD, HANDLE, wchar_t**);
  Func get = reinterpret_cast<Func>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"shell32.dll"), "SHGetKnownFolderPath")));
  if (!get) return false;
  wchar_t* text = nullptr;
  HRESULT hr = get(id, flags, nullptr, &text);
  if (SUCCEEDED(hr) && text) *path = text;
  ::CoTaskMemFree(text);
  return SUCCEEDED(hr);
}

// FOLDERID_ApplicationShortcuts.
const GUID kAppShortcuts = {
    0xA3918781, 0xE5F2, 0x4890, {0xB3, 0xD9, 0xA7, 0xE5, 0x43, 0x32, 0x32, 0x8C}};

bool QuickLaunchOf(HANDLE token, std::wstring* path) {
  if (!ShellFolder(CSIDL_APPDATA, token, path)) return false;
  *path += L"\\Microsoft\\Internet Explorer\\Quick Launch";
  return true;
}

struct KeyCase {
  int key;
  const char* name;
  // False when the key must fail here; otherwise the path the key must give.
  bool (*expected)(std::wstring* path);
};

const KeyCase kKeyCases[] = {
    {base::DIR_CURRENT, "DIR_CURRENT",
     [](std::wstring* p) {
       wchar_t buffer[MAX_PATH] = {};
       ::GetCurrentDirectoryW(MAX_PATH, buffer);
       *p = WithoutTrailingSeparator(buffer);
       return true;
     }},
    {base::DIR_EXE, "DIR_EXE",
     [](std::wstring* p) {
       *p = test::ExecutableDirectory();
       return true;
     }},
    {base::DIR_MODULE, "DIR_MODULE",
     [](std::wstring* p) {
       *p = test::ExecutableDirectory();
       return true;
     }},
    {base::DIR_TEMP, "DIR_TEMP",
     [](std::wstring* p) {
       wchar_t buffer[MAX_PATH + 1] = {};
       ::GetTempPathW(MAX_PATH, buffer);
       *p = WithoutTrailingSeparator(buffer);
       return true;
     }},
    {base::FILE_EXE, "FILE_EXE",
     [](std::wstring* p) {
       *p = test::ExecutablePath();
       return true;
     }},
    {base::FILE_MODULE, "FILE_MODULE",
     [](std::wstring* p) {
       *p = test::ExecutablePath();
       return true;
     }},
    {base::DIR_EXE_GRANDPARENT, "DIR_EXE_GRANDPARENT",
     [](std::wstring* p) {
       *p = Parent(Parent(test::ExecutableDirectory()));
       return true;
     }},
    {base::DIR_USER_DESKTOP, "DIR_USER_DESKTOP",
     [](std::wstring* p) { return ShellFolder(CSIDL_DESKTOPDIRECTORY, nullptr, p); }},
    {base::DIR_BASE_TEST_DATA, "DIR_BASE_TEST_DATA",
     [](std::wstring* p) {
       *p = Parent(Parent(test::ExecutableDirectory())) + L"\\base\\test\\data";
       return ::GetFileAttributesW(p->c_str()) != INVALID_FILE_ATTRIBUTES;
     }},
    {base::DIR_WINDOWS, "DIR_WINDOWS",
     [](std::wstring* p) {
       wchar_t buffer[MAX_PATH] = {};
       ::GetWindowsDirectoryW(buffer, MAX_PATH);
       *p = buffer;
       return true;
     }},
    {base::DIR_SYSTEM, "DIR_SYSTEM",
     [](std::wstring* p) {
       wchar_t buffer[MAX_PATH] = {};
       ::GetSystemDirectoryW(buffer, MAX_PATH);
       *p = buffer;
       return true;
     }},
    {base::DIR_PROGRAM_FILES, "DIR_PROGRAM_FILES",
     [](std::wstring* p) { return ShellFolder(CSIDL_PROGRAM_FILES, nullptr, p); }},
    {base::DIR_PROGRAM_FILES_X86, "DIR_PROGRAM_FILES_X86",
     [](std::wstring* p) {
       return ShellFolder(IsWow64() ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, nullptr, p);
     }},
    {base::DIR_INTERNET_CACHE, "DIR_INTERNET_CACHE",
     [](std::wstring* p) { return ShellFolder(CSIDL_INTERNET_CACHE, nullptr, p); }},
    {base::DIR_COMMON_START_MENU, "DIR_COMMON_START_MENU",
     [](std::wstring* p) { return ShellFolder(CSIDL_COMMON_PROGRAMS, nullptr, p); }},
    {base::DIR_START_MENU, "DIR_START_MENU",
     [](std::wstring* p) { return ShellFolder(CSIDL_PROGRAMS, nullptr, p); }},
    {base::DIR_APP_DATA, "DIR_APP_DATA",
     [](std::wstring* p) { return ShellFolder(CSIDL_APPDATA, nullptr, p); }},
    {base::DIR_PROFILE, "DIR_PROFILE",
     [](std::wstring* p) { return ShellFolder(CSIDL_PROFILE, nullptr, p); }},
    {base::DIR_LOCAL_APP_DATA_LOW, "DIR_LOCAL_APP_DATA_LOW",
     [](std::wstring* p) {
       if (!ReportsAtLeast(6, 0) || !ShellFolder(CSIDL_APPDATA, nullptr, p)) return false;
       *p = Parent(*p) + L"\\LocalLow";
       return true;
     }},
    {base::DIR_LOCAL_APP_DATA, "DIR_LOCAL_APP_DATA",
     [](std::wstring* p) { return ShellFolder(CSIDL_LOCAL_APPDATA, nullptr, p); }},
    {base::DIR_COMMON_APP_DATA, "DIR_COMMON_APP_DATA",
     [](std::wstring* p) { return ShellFolder(CSIDL_COMMON_APPDATA, nullptr, p); }},
    {base::DIR_APP_SHORTCUTS, "DIR_APP_SHORTCUTS",
     [](std::wstring* p) { return ReportsAtLeast(6, 2) && KnownFolder(kAppShortcuts, p); }},
    {base::DIR_COMMON_DESKTOP, "DIR_COMMON_DESKTOP",
     [](std::wstring* p) { return ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, p); }},
    {base::DIR_USER_QUICK_LAUNCH, "DIR_USER_QUICK_LAUNCH",
     [](std::wstring* p) { return QuickLaunchOf(nullptr, p); }},
    {base::DIR_DEFAULT_USER_QUICK_LAUNCH, "DIR_DEFAULT_USER_QUICK_LAUNCH",
     [](std::wstring* p) { return QuickLaunchOf(reinterpret_cast<HANDLE>(-1), p); }},
    {base::DIR_TASKBAR_PINS, "DIR_TASKBAR_PINS",
     [](std::wstring* p) {
       if (!QuickLaunchOf(nullptr, p)) return false;
       *p += L"\\User Pinned\\TaskBar";
       return true;
     }},
};

// ---- Fixtures ----------------------------------------------------------------------------

// Each test has its own at-exit manager: the path service's state is built by the test's
// first lookup and destroyed when the test ends, so every test starts without one.
class PathServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nullptr, base::PathService::StateForTesting()); }

  base::AtExitManager exit_manager_;
};

// Runs a copy of the child program at exe_path (made here) with the commands, and returns
// its answers by command; empty when it did not run to the end.
std::map<std::wstring, std::wstring> RunChild(const std::wstring& exe_path,
                                              const std::vector<std::wstring>& commands,
                                              DWORD timeout_ms = 60000) {
  std::map<std::wstring, std::wstring> answers;
  std::wstring child = test::ExecutableDirectory() + L"\\path_service_child.exe";
  if (::GetFileAttributesW(exe_path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      (!test::CreateDirectoryTree(Parent(exe_path)) ||
       !::CopyFileW(child.c_str(), exe_path.c_str(), FALSE))) {
    ADD_FAILURE() << "cannot copy the child program";
    return answers;
  }
  std::wstring out = Parent(exe_path) + L"\\answers.txt";
  ::DeleteFileW(out.c_str());
  std::wstring command_line = L"\"" + exe_path + L"\" \"" + out + L"\"";
  for (const std::wstring& command : commands) command_line += L" " + command;
  int code = test::RunProcess(command_line, timeout_ms);
  std::string bytes;
  if (code != 0 || !test::ReadFileBytes(out, &bytes)) {
    ADD_FAILURE() << "child exit code " << code;
    return answers;
  }
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    std::wstring line = text.substr(start, end - start);
    size_t tab = line.find(L'\t');
    answers[line.substr(0, tab)] = tab == std::wstring::npos ? L"" : line.substr(tab + 1);
    start = end == std::wstring::npos ? text.size() : end + 1;
  }
  return answers;
}

std::wstring Found(const std::wstring& path) { return L"1\t" + path; }
const wchar_t kNotFound[] = L"0";

// ---- Tests -------------------------------------------------------------------------------

TEST_F(PathServiceTest, EveryKeyGivesWhatTheSystemReports) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    std::wstring expected;
    bool expect_found = c.expected(&expected);
    // Twice: the first answer is computed, the second (except for DIR_CURRENT) cached.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      base::FilePath path(kUntouched);
      ASSERT_EQ(expect_found, base::PathService::Get(c.key, &path));
      EXPECT_EQ(expect_found ? expected : std::wstring(kUntouched), path.value());
      EXPECT_EQ(expect_found && c.key != base::DIR_CURRENT,
                base::PathService::IsCachedForTesting(c.key));
    }
  }
}

TEST_F(PathServiceTest, KeysWithoutProviderFailAndLeaveResultUntouched) {
  std::vector<int> keys = {0, -1, -100, 118, 119, 200, 1000, INT_MAX, INT_MIN};
  for (int key = 10; key <= 100; ++key) keys.push_back(key);
  for (int key : keys) {
    SCOPED_TRACE(key);
    base::FilePath path(kUntouched);
    // A key below DIR_CURRENT breaks Get's check where checks are on.
    if (key < base::DIR_CURRENT && base::DebugChecksOn()) {
      if (key == 0) {
        EXPECT_CHECK_FAILS((void)base::PathService::Get(key, &path),
                           "key >= base::DIR_CURRENT .0 vs. 1.");
      }
      continue;
    }
    EXPECT_FALSE(base::PathService::Get(key, &path));
    EXPECT_EQ(kUntouched, path.value());
    EXPECT_FALSE(base::PathService::IsCachedForTesting(key));
  }
}

TEST_F(PathServiceTest, KeysComputedOnTheWayAreCachedToo) {
  struct {
    int key;
    std::vector<int> cached;  // Right after the first lookup of key.
    std::vector<int> not_cached;
  } cases[] = {
      {base::DIR_EXE, {base::DIR_EXE, base::FILE_EXE}, {base::DIR_MODULE, base::FILE_MODULE}},
      {base::DIR_MODULE, {base::DIR_MODULE, base::FILE_MODULE}, {}},
      {base::DIR_TASKBAR_PINS,
       {base::DIR_TASKBAR_PINS, base::DIR_USER_QUICK_LAUNCH, base::DIR_APP_DATA},
       {base::DIR_DEFAULT_USER_QUICK_LAUNCH}},
      // DIR_BASE_TEST_DATA fails here (nothing at its place), but what it needed is kept.
      {base::DIR_BASE_TEST_DATA, {base::DIR_EXE_GRANDPARENT}, {base::DIR_BASE_TEST_DATA}},
      {base::DIR_CURRENT, {}, {base::DIR_CURRENT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    base::AtExitManager::ProcessCallbacksNow();  // Start from an empty cache.
    base::FilePath path;
    // Only what the lookup leaves in the cache is looked at here.
    (void)base::PathService::Get(c.key, &path);
    for (int key : c.cached) EXPECT_TRUE(base::PathService::IsCachedForTesting(key)) << key;
    for (int key : c.not_cached) EXPECT_FALSE(base::PathService::IsCachedForTesting(key)) << key;
  }
}

TEST_F(PathServiceTest, DirExeHasNoTrailingSeparator) {
  base::FilePath dir;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &dir));
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(base::FilePath::IsSeparator(dir.value().back())) << dir.value();
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  EXPECT_EQ(exe.value(), dir.value() + L"\\" + exe.BaseName().value());
}

TEST_F(PathServiceTest, DirCurrentFollowsTheCurrentDirectory) {
  wchar_t saved[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  test::ScopedTempDir first, second;
  struct {
    std::wstring set;
    std::wstring expected;
  } cases[] = {
      {first.path(), first.path()},
      {second.path() + L"\\", second.path()},  // The system keeps no trailing separator.
      {L"C:\\", L"C:\\"},                      // A drive root keeps its separator.
      {first.path(), first.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.set);
    ASSERT_TRUE(::SetCurrentDirectoryW(c.set.c_str()));
    base::FilePath path;
    ASSERT_TRUE(base::PathService::Get(base::DIR_CURRENT, &path));
    EXPECT_EQ(c.expected, path.value());
    EXPECT_FALSE(base::PathService::IsCachedForTesting(base::DIR_CURRENT));
  }
  ::SetCurrentDirectoryW(saved);
}

// GetTempPathW reads TMP on every call, which makes the cache visible from outside.
TEST_F(PathServiceTest, CachedAnswerStaysUntilTheAtExitManagerDestroysTheState) {
  test::ScopedTempDir first, second;
  test::ScopedEnvironmentVariable tmp(L"TMP", first.path());
  base::FilePath path;
  ASSERT_TRUE(base::PathService::Get(base::DIR_TEMP, &path));
  EXPECT_EQ(first.path(), path.value());
  const void* state = base::PathService::StateForTesting();
  ASSERT_NE(nullptr, state);

  tmp.Set(second.path());
  base::FilePath system_now;
  ASSERT_TRUE(base::TempDirectoryPath(&system_now));
  ASSERT_EQ(second.path(), system_now.value());
  ASSERT_TRUE(base::PathService::Get(base::DIR_TEMP, &path));
  EXPECT_EQ(first.path(), path.value());

  base::AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(nullptr, base::PathService::StateForTesting());
  EXPECT_FALSE(base::PathService::IsCachedForTesting(base::DIR_TEMP));

  // The next lookup builds the state again, with an empty cache.
  ASSERT_TRUE(base::PathService::Get(base::DIR_TEMP, &path));
  EXPECT_EQ(second.path(), path.value());
  EXPECT_NE(nullptr, base::PathService::StateForTesting());
  EXPECT_TRUE(base::PathService::IsCachedForTesting(base::DIR_TEMP));
  EXPECT_FALSE(base::PathService::IsCachedForTesting(base::FILE_EXE));
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &path));
  EXPECT_EQ(test::ExecutableDirectory(), path.value());
}

TEST_F(PathServiceTest, FailedLookupIsAskedAgainNextTime) {
  test::ScopedTempDir dir;
  // GetTempPathW cannot hand out a directory this long in MAX_PATH units.
  std::wstring too_long = dir.path() + L"\\" + std::wstring(MAX_PATH, L'x');
  test::ScopedEnvironmentVariable tmp(L"TMP", too_long);
  base::FilePath path(kUntouched);
  EXPECT_FALSE(base::PathService::Get(base::DIR_TEMP, &path));
  EXPECT_EQ(kUntouched, path.value());
  EXPECT_FALSE(base::PathService::IsCachedForTesting(base::DIR_TEMP));

  tmp.Set(dir.path());
  ASSERT_TRUE(base::PathService::Get(base::DIR_TEMP, &path));
  EXPECT_EQ(dir.path(), path.value());
}

// The shell hands out its folders as the registry spells them, ".." included; the
// service never passes such a path on. The test folder value is restored afterwards.
class PathServiceRegistryTest : public PathServiceTest {
 protected:
  static constexpr const wchar_t* kUserShellFolders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

  void SetUp() override {
    PathServiceTest::SetUp();
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0,
                                             KEY_QUERY_VALUE | KEY_SET_VALUE, key_.receive()));
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    had_ = ::RegQueryValueExW(key_.get(), L"Cache", nullptr, &type_,
                              reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    saved_.assign(buffer, size / sizeof(wchar_t));
  }
  void TearDown() override {
    if (!key_.is_valid()) return;
    if (had_) {
      ::RegSetValueExW(key_.get(), L"Cache", 0, type_, reinterpret_cast<const BYTE*>(saved_.data()),
                       static_cast<DWORD>(saved_.size() * sizeof(wchar_t)));
    } else {
      ::RegDeleteValueW(key_.get(), L"Cache");
    }
    key_.reset();
  }
  bool SetCache(const std::wstring& value) {
    return ::RegSetValueExW(
               key_.get(), L"Cache", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  base::win::ScopedRegKey key_;
  bool had_ = false;
  DWORD type_ = REG_SZ;
  std::wstring saved_;
};

TEST_F(PathServiceRegistryTest, ParentReferencesAreResolvedBeforeHandingOut) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(test::CreateDirectoryTree(dir.Child(L"x")));
  ASSERT_TRUE(test::CreateDirectoryTree(dir.Child(L"y")));
  struct {
    std::wstring registry;
    std::wstring expected;
  } cases[] = {
      {dir.path() + L"\\x\\..\\y", dir.path() + L"\\y"},
      // Out of the directory and back in by its name.
      {dir.path() + L"\\x\\.\\..\\x\\..\\..\\" +
           dir.path().substr(dir.path().find_last_of(L'\\') + 1) + L"\\y",
       dir.path() + L"\\y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.registry);
    base::AtExitManager::ProcessCallbacksNow();
    ASSERT_TRUE(SetCache(c.registry));
    std::wstring raw;
    ASSERT_TRUE(ShellFolder(CSIDL_INTERNET_CACHE, nullptr, &raw));
    ASSERT_EQ(c.registry, raw);  // The system passes the ".." on.
    base::FilePath path;
    ASSERT_TRUE(base::PathService::Get(base::DIR_INTERNET_CACHE, &path));
    EXPECT_EQ(c.expected, path.value());
    EXPECT_FALSE(path.HasParentReference());
    EXPECT_TRUE(base::PathService::IsCachedForTesting(base::DIR_INTERNET_CACHE));
    // The cache holds the resolved path: the next lookup gives it again without asking the
    // shell, whose answer has changed meanwhile.
    ASSERT_TRUE(SetCache(dir.path() + L"\\x"));
    base::FilePath again;
    ASSERT_TRUE(base::PathService::Get(base::DIR_INTERNET_CACHE, &again));
    EXPECT_EQ(c.expected, again.value());
  }
}

// A folder component of two dots and blanks: FilePath counts it as a parent reference, but
// the system's resolution leaves it as it is (it folds only a bare ".."). The shell hands
// out such a folder when it exists, so it is made through "\\?\\", which keeps the name
// as given. The lookup fails rather than hand out or cache the path.
TEST_F(PathServiceRegistryTest, ParentReferenceLeftAfterResolvingFailsTheLookup) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(test::CreateDirectoryTree(dir.Child(L"x")));
  for (const wchar_t* component : {L".. ", L"..  "}) {
    std::wstring registry = dir.path() + L"\\x\\" + component + L"\\y";
    SCOPED_TRACE(testing::Message() << "\"" << registry << "\"");
    ASSERT_TRUE(
        ::CreateDirectoryW((L"\\\\?\\" + dir.path() + L"\\x\\" + component).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + registry).c_str(), nullptr));
    base::AtExitManager::ProcessCallbacksNow();
    ASSERT_TRUE(SetCache(registry));
    std::wstring raw;
    ASSERT_TRUE(ShellFolder(CSIDL_INTERNET_CACHE, nullptr, &raw));
    ASSERT_EQ(registry, raw);
    // The fixture: the system's resolution does leave the parent reference.
    base::FilePath resolved = base::AbsolutePathOf(base::FilePath(raw));
    ASSERT_EQ(registry, resolved.value());
    ASSERT_TRUE(resolved.HasParentReference());

    base::FilePath path(kUntouched);
    EXPECT_FALSE(base::PathService::Get(base::DIR_INTERNET_CACHE, &path));
    EXPECT_EQ(kUntouched, path.value());
    EXPECT_FALSE(base::PathService::IsCachedForTesting(base::DIR_INTERNET_CACHE));
    ::RemoveDirectoryW((L"\\\\?\\" + registry).c_str());
    ::RemoveDirectoryW((L"\\\\?\\" + dir.path() + L"\\x\\" + component).c_str());
  }
}

// A parent reference whose absolute form does not fit in MAX_PATH units: a relative folder
// resolved against the current directory. The lookup fails and caches nothing.
TEST_F(PathServiceRegistryTest, PathThatCannotBeMadeAbsoluteFailsTheLookup) {
  test::ScopedTempDir dir;
  wchar_t saved[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  const std::wstring leaf(MAX_PATH - 20, L'y');
  const std::wstring registry = L"x\\..\\" + leaf;
  ASSERT_GT(dir.path().size() + 1 + leaf.size(), static_cast<size_t>(MAX_PATH));
  // Wine makes the folder with its long path; the shell reports only folders that exist.
  ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + dir.Child(leaf)).c_str(), nullptr));
  ASSERT_TRUE(::SetCurrentDirectoryW(dir.path().c_str()));
  base::AtExitManager::ProcessCallbacksNow();
  ASSERT_TRUE(SetCache(registry));
  std::wstring raw;
  bool shell_found = ShellFolder(CSIDL_INTERNET_CACHE, nullptr, &raw);
  base::FilePath absolute = base::AbsolutePathOf(base::FilePath(registry));
  base::FilePath path(kUntouched);
  bool found = base::PathService::Get(base::DIR_INTERNET_CACHE, &path);
  ::SetCurrentDirectoryW(saved);
  ::RemoveDirectoryW((L"\\\\?\\" + dir.Child(leaf)).c_str());

  ASSERT_TRUE(shell_found);
  ASSERT_EQ(registry, raw);
  ASSERT_TRUE(absolute.empty()) << absolute.value();
  EXPECT_FALSE(found);
  EXPECT_EQ(kUntouched, path.value());
  EXPECT_FALSE(base::PathService::IsCachedForTesting(base::DIR_INTERNET_CACHE));
}

TEST_F(PathServiceTest, ProgramFilesX86IsProgramFilesOnX86) {
  if (base::win::SystemVersionInfo::Instance()->architecture() != base::win::ARCH_X86)
    GTEST_SKIP() << "64-bit Windows";
  base::FilePath x86, plain;
  ASSERT_TRUE(base::PathService::Get(base::DIR_PROGRAM_FILES_X86, &x86));
  ASSERT_TRUE(base::PathService::Get(base::DIR_PROGRAM_FILES, &plain));
  EXPECT_EQ(plain.value(), x86.value());
}

TEST_F(PathServiceTest, QuickLaunchFolderForBothUsers) {
  for (bool default_user : {false, true}) {
    SCOPED_TRACE(default_user);
    std::wstring expected;
    ASSERT_TRUE(QuickLaunchOf(default_user ? reinterpret_cast<HANDLE>(-1) : nullptr, &expected));
    base::FilePath path;
    ASSERT_TRUE(base::QuickLaunchFolder(default_user, &path));
    EXPECT_EQ(expected, path.value());
  }
}

TEST_F(PathServiceTest, ProvidersAnswerOnlyTheirOwnKeys) {
  std::vector<int> windows_keys = {base::FILE_EXE, base::FILE_MODULE, base::DIR_EXE_GRANDPARENT,
                                   base::DIR_USER_DESKTOP};
  for (int key = base::DIR_WINDOWS; key <= base::DIR_TASKBAR_PINS; ++key)
    windows_keys.push_back(key);
  std::vector<int> base_keys = {base::DIR_EXE, base::DIR_MODULE, base::DIR_TEMP,
                                base::DIR_BASE_TEST_DATA};
  struct {
    const char* name;
    bool (*provider)(int, base::FilePath*);
    const std::vector<int>& own;
    const std::vector<int>& foreign;
  } cases[] = {
      {"WindowsPathProvider", &base::WindowsPathProvider, windows_keys, base_keys},
      {"BasePathProvider", &base::BasePathProvider, base_keys, windows_keys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int key : c.foreign) {
      SCOPED_TRACE(key);
      base::FilePath path(kUntouched);
      EXPECT_FALSE(c.provider(key, &path));
      EXPECT_EQ(kUntouched, path.value());
    }
    for (int key : std::initializer_list<int>{0, base::DIR_CURRENT, 10, 100, 118}) {
      SCOPED_TRACE(key);
      base::FilePath path(kUntouched);
      EXPECT_FALSE(c.provider(key, &path));
      EXPECT_EQ(kUntouched, path.value());
    }
    // A key the provider owns and the system can answer here.
    base::FilePath path;
    EXPECT_TRUE(c.provider(c.own.front(), &path));
    EXPECT_FALSE(path.empty());
  }
}

// The file-system helpers under the service.
TEST(FileUtilTest, AbsolutePathOfResolvesAgainstTheCurrentDirectory) {
  wchar_t saved[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  test::ScopedTempDir dir;
  // Deep enough that a short relative path resolves to more than MAX_PATH units.
  std::wstring deep = dir.path();
  while (deep.size() < 230) deep += L"\\dddddddddd";
  ASSERT_TRUE(test::CreateDirectoryTree(deep));
  ASSERT_TRUE(::SetCurrentDirectoryW(dir.path().c_str()));
  struct {
    std::wstring input;
    std::wstring expected;
  } cases[] = {
      {L"a\\..\\b", dir.path() + L"\\b"},
      {L".\\x\\.\\y", dir.path() + L"\\x\\y"},
      {L"C:\\one\\..\\two", L"C:\\two"},
      {L"C:\\one\\two\\..\\..", L"C:\\"},
      {deep.substr(dir.path().size() + 1) + L"\\x\\..\\" + std::wstring(40, L'z'), L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input);
    EXPECT_EQ(c.expected, base::AbsolutePathOf(base::FilePath(c.input)).value());
  }
  ::SetCurrentDirectoryW(saved);
}

// A module's path read whole at the buffer's boundaries: the first buffer holds MAX_PATH
// units, the next twice as many. The module is a small DLL of ours copied into folders deep
// enough for each length (Wine loads from paths that Windows would refuse).
TEST(FileUtilTest, ModuleFileNameReadsTheWholePath) {
  test::ScopedTempDir dir;
  const std::wstring dll = test::ExecutableDirectory() + L"\\loader_lock_probe.dll";
  // "\\" + name of the DLL copy: "m.dll".
  const size_t kFileUnits = 6;
  for (size_t length : {259u, 260u, 261u, 400u, 519u, 520u, 521u, 1100u}) {
    SCOPED_TRACE(length);
    // Folders of at most 200 units each, so that no component is too long.
    std::wstring folder = dir.path() + L"\\L" + std::to_wstring(length);
    ASSERT_LT(folder.size() + kFileUnits, length);
    while (folder.size() + kFileUnits < length) {
      size_t units = std::min<size_t>(200, length - kFileUnits - folder.size() - 1);
      if (units == 0) units = 1;
      folder += L"\\" + std::wstring(units, L'f');
    }
    std::wstring path = folder + L"\\m.dll";
    ASSERT_EQ(length, path.size());
    // Each level in turn, through "\\?\\" as the path grows long.
    for (size_t at = dir.path().size() + 1; at != std::wstring::npos;
         at = folder.find(L'\\', at + 1)) {
      ::CreateDirectoryW((L"\\\\?\\" + folder.substr(0, at)).c_str(), nullptr);
    }
    ::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
    ASSERT_TRUE(::CopyFileW(dll.c_str(), (L"\\\\?\\" + path).c_str(), FALSE)) << ::GetLastError();
    HMODULE module = ::LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module) << ::GetLastError();
    std::wstring read;
    EXPECT_TRUE(base::ModuleFileName(module, &read));
    EXPECT_EQ(path, read);
    ::FreeLibrary(module);
  }
  // The executable's own path, as the system reports it with room to spare.
  std::wstring exe;
  ASSERT_TRUE(base::ModuleFileName(nullptr, &exe));
  EXPECT_EQ(test::ExecutablePath(), exe);
}

TEST(FileUtilTest, PathIsPresent) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.Child(L"file"), "x"));
  EXPECT_TRUE(base::PathIsPresent(base::FilePath(dir.path())));
  EXPECT_TRUE(base::PathIsPresent(base::FilePath(dir.Child(L"file"))));
  EXPECT_FALSE(base::PathIsPresent(base::FilePath(dir.Child(L"missing"))));
  EXPECT_FALSE(base::PathIsPresent(base::FilePath(dir.Child(L"missing\\file"))));
}

// Counts the COM task allocator's frees of each block, through the allocator's own hook
// (IMallocSpy): every CoTaskMemFree passes through PreFree while the spy is registered.
// COM interfaces have no virtual destructor; this object is never deleted through one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FreeCounter final : public IMallocSpy {
 public:
  FreeCounter() { registered_ = SUCCEEDED(::CoRegisterMallocSpy(this)); }
  ~FreeCounter() {
    if (registered_) ::CoRevokeMallocSpy();
  }
  bool registered() const { return registered_; }
  int FreesOf(void* block) const {
    int count = 0;
    for (void* freed : freed_) count += freed == block;
    return count;
  }
  size_t total_frees() const { return freed_.size(); }

  // IUnknown: a stack object, so no reference counting.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IMallocSpy) {
      *object = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // IMallocSpy: everything passes through unchanged; only frees are noted.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    freed_.push_back(request);
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** new_request,
                                      BOOL) override {
    *new_request = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  bool registered_ = false;
  std::vector<void*> freed_;
};
#pragma GCC diagnostic pop

TEST(ScopedCoMemTest, FreesWhatItReceivedOnce) {
  FreeCounter frees;
  ASSERT_TRUE(frees.registered());
  void* received = nullptr;
  void* taken = nullptr;
  {
    base::win::ScopedCoMem<wchar_t> mem;
    EXPECT_EQ(nullptr, mem.get());
    wchar_t** slot = mem.receive();
    ASSERT_NE(nullptr, slot);
    *slot = static_cast<wchar_t*>(::CoTaskMemAlloc(16));
    received = *slot;
    ASSERT_NE(nullptr, received);
    EXPECT_EQ(received, mem.get());
    EXPECT_EQ(0, frees.FreesOf(received));

    // Reset frees the held block and keeps the new one.
    taken = ::CoTaskMemAlloc(32);
    ASSERT_NE(nullptr, taken);
    mem.reset(static_cast<wchar_t*>(taken));
    EXPECT_EQ(1, frees.FreesOf(received));
    EXPECT_EQ(0, frees.FreesOf(taken));
    EXPECT_EQ(taken, mem.get());
  }
  // The destructor frees the block held at the end, once; nothing else was freed.
  EXPECT_EQ(1, frees.FreesOf(received));
  EXPECT_EQ(1, frees.FreesOf(taken));
  EXPECT_EQ(2u, frees.total_frees());

  // Nothing held: nothing freed.
  { base::win::ScopedCoMem<wchar_t> empty; }
  EXPECT_EQ(2u, frees.total_frees());
}

// ---- In child processes ------------------------------------------------------------------

// Each child runs from temp\<name>\bin\<name>.exe, so that its DIR_EXE_GRANDPARENT is temp.
class PathServiceChildTest : public ::testing::Test {
 protected:
  std::wstring ChildPath(const std::wstring& name) const {
    return temp_.path() + L"\\" + name + L"\\bin\\" + name + L".exe";
  }
  test::ScopedTempDir temp_;
};

TEST_F(PathServiceChildTest, VersionGatedKeys) {
  std::wstring app_data, shortcuts;
  ASSERT_TRUE(ShellFolder(CSIDL_APPDATA, nullptr, &app_data));
  std::wstring local_low = Found(Parent(app_data) + L"\\LocalLow");
  // From Windows 8 on the key gives what the shell gives (Wine 8.0 knows no such folder and
  // fails); below it the key fails without asking. 110 shows the gate on every version,
  // since the roaming folder it starts from is there.
  bool have_shortcuts = KnownFolder(kAppShortcuts, &shortcuts, kKnownFolderCreate);
  struct {
    const wchar_t* version;
    int release;
    std::wstring dir_local_app_data_low;
    std::wstring dir_app_shortcuts;
  } cases[] = {
      {L"winxp", base::win::RELEASE_XP, kNotFound, kNotFound},
      {L"vista", base::win::RELEASE_VISTA, local_low, kNotFound},
      {L"win7", base::win::RELEASE_WIN7, local_low, kNotFound},
      {L"win8", base::win::RELEASE_WIN8, local_low, have_shortcuts ? Found(shortcuts) : kNotFound},
  };
  for (const auto& c : cases) {
    std::wstring name = std::wstring(L"qv_paths_") + c.version;
    SCOPED_TRACE(testing::Message() << name);
    test::ScopedWineVersion version(name + L".exe", c.version);
    ASSERT_TRUE(version.set());
    std::map<std::wstring, std::wstring> answers =
        RunChild(ChildPath(name), {L"release", L"110", L"113"});
    EXPECT_EQ(std::to_wstring(c.release), answers[L"release"]);
    EXPECT_EQ(c.dir_local_app_data_low, answers[L"110"]);
    EXPECT_EQ(c.dir_app_shortcuts, answers[L"113"]);
  }
}

TEST_F(PathServiceChildTest, BaseTestDataExistsOnlyWhenSomethingIsThere) {
  std::wstring data = temp_.path() + L"\\base\\test\\data";
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    if (present) {
      ASSERT_TRUE(test::CreateDirectoryTree(data));
    }
    std::map<std::wstring, std::wstring> answers =
        RunChild(ChildPath(L"qv_paths_data"), {L"9", L"7"});
    EXPECT_EQ(present ? Found(data) : kNotFound, answers[L"9"]);
    EXPECT_EQ(Found(temp_.path()), answers[L"7"]);
  }
}

TEST_F(PathServiceChildTest, ThreadsRacingOnTheFirstLookupsShareOneState) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::map<std::wstring, std::wstring> answers = RunChild(ChildPath(L"qv_paths_race"), {L"race"});
    EXPECT_EQ(L"ok", answers[L"race"]);
  }
}

// A thread whose provider waits (here for the loader lock, held by a DllMain) must not keep
// another thread from looking up another key: the service's lock is not held while a
// provider runs. Were it held, the child would hang and be ended after the time-out.
TEST_F(PathServiceChildTest, ProviderRunsWithoutTheServicesLock) {
  const std::wstring child = ChildPath(L"qv_paths_unlocked");
  ASSERT_TRUE(test::CreateDirectoryTree(Parent(child)));
  const std::wstring probe = test::ExecutableDirectory() + L"\\loader_lock_probe.dll";
  ASSERT_TRUE(
      ::CopyFileW(probe.c_str(), (Parent(child) + L"\\loader_lock_probe.dll").c_str(), FALSE));
  std::map<std::wstring, std::wstring> answers = RunChild(child, {L"unlocked"}, 20000);
  EXPECT_EQ(L"ok", answers[L"unlocked"]);
}

}  // namespace
