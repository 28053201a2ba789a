// End-to-end tests of the shipped Quorvin.exe: each test lays out a temporary install (the
// launcher, main-module variants of our own, versioned sub-directories), sets the environment
// and the registry values "opv"/"pv", runs the launcher and checks its exit code, its standard
// error, debug.log beside it and what the main module recorded about how it was called.
//
// Writes HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE root values and the Program Files folder, so
// it runs in a throwaway Wine prefix. Usage: launcher_e2e_test --launcher=PATH [gtest flags]
#include "tests/test_support.h"  // First: the way into <windows.h>.

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/log_settings.h"
#include "gtest/gtest.h"
#include "tests/reference_text.h"

namespace {

std::wstring g_launcher;     // Quorvin.exe as built.
std::wstring g_program_dir;  // This program's directory: module variants, dep.dll, env_probe.exe.

const wchar_t kVersion[] = L"2.1.4.1905";
const wchar_t kOtherVersion[] = L"3.0.0.1";
const wchar_t kThirdVersion[] = L"4.0.0.1";

std::wstring AsciiLower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return AsciiLower(a) == AsciiLower(b);
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A valid dotted version of exactly `units` characters: "1.1.1...", with "12" in front when
// the length is even.
std::wstring LongVersion(size_t units) {
  std::wstring text = units % 2 ? L"1" : L"12";
  while (text.size() < units) text += L".1";
  return text;
}

std::wstring ProgramFilesFolder() {
  wchar_t folder[MAX_PATH] = {};
  // A negative HRESULT means the folder could not be determined.
  if (FAILED(
          ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return std::wstring();
  }
  return folder;
}

// One ERROR record of the launcher's loader: its source line and message.
struct Record {
  int line;
  std::string text;
  bool operator==(const Record& other) const { return line == other.line && text == other.text; }
};

void PrintTo(const Record& record, std::ostream* os) {
  *os << "MainLoader(" << record.line << ") \"" << record.text << "\"";
}

// Splits output into records "[MMDD/HHMMSS:ERROR:MainLoader(LINE)] TEXT" each followed by
// `line_end`; every line of the output must be one.
::testing::AssertionResult ParseRecords(const std::string& output, const std::string& line_end,
                                        std::vector<Record>* records) {
  records->clear();
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find(line_end, start);
    if (end == std::string::npos) {
      return ::testing::AssertionFailure() << "unterminated line: " << output.substr(start);
    }
    std::string line = output.substr(start, end - start);
    start = end + line_end.size();
    test::LogRecord record;
    if (!test::ParseLogRecord(line, &record) || record.severity != "ERROR" ||
        record.file != "MainLoader" || line.find_first_of("\r\n") != std::string::npos) {
      return ::testing::AssertionFailure() << "not a loader record: \"" << line << "\"";
    }
    records->push_back(Record{record.line, record.message});
  }
  return ::testing::AssertionSuccess();
}

// A record ends in one line feed. debug.log gets it as it is; standard error is a text-mode
// stream of the C runtime, which writes each line feed as carriage return + line feed.
const std::string kLogLineEnd = "\n";
const std::string kStderrLineEnd = "\r\n";

::testing::AssertionResult ParseLog(const std::string& output, std::vector<Record>* records) {
  return ParseRecords(output, kLogLineEnd, records);
}

::testing::AssertionResult ParseStderr(const std::string& output, std::vector<Record>* records) {
  return ParseRecords(output, kStderrLineEnd, records);
}

const std::string kNoVersionText = "Could not get AVQuorvin DLL version.";
const std::string kNoRelaunchText =
    "Could not find exported function RelaunchQuorvinWithNewCommandLineIfNeeded";

// What the test main module wrote: "phase.key=value" lines and the order of its calls.
struct ModuleRecord {
  bool exists = false;
  std::vector<std::string> calls;
  std::map<std::string, std::string> values;

  std::string Get(const std::string& key) const {
    auto found = values.find(key);
    return found == values.end() ? "<missing " + key + ">" : found->second;
  }
};

ModuleRecord ReadModuleRecord(const std::wstring& path) {
  ModuleRecord record;
  std::string contents;
  if (!test::ReadFileBytes(path, &contents)) return record;
  record.exists = true;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (key == "call") {
      record.calls.push_back(value);
    } else {
      record.values.emplace(key, value);
    }
  }
  return record;
}

// The environment handed to the launcher: this process's own, without DRAXEN_VERSION and
// without our QUORVIN_TEST_ variables, plus what a test sets.
class EnvironmentBlock {
 public:
  EnvironmentBlock() {
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
      std::wstring text = entry;
      // Names may begin with "=" (the per-drive directories), so look after the first unit.
      size_t equals = text.find(L'=', 1);
      if (equals == std::wstring::npos) continue;
      std::wstring name = text.substr(0, equals);
      std::wstring lower = AsciiLower(name);
      if (lower == L"draxen_version" || lower.compare(0, 13, L"quorvin_test_") == 0) continue;
      variables_[lower] = std::make_pair(name, text.substr(equals + 1));
    }
    ::FreeEnvironmentStringsW(strings);
  }

  void Set(const std::wstring& name, const std::wstring& value) {
    variables_[AsciiLower(name)] = std::make_pair(name, value);
  }

  // "NAME=VALUE\0...\0\0", sorted by name as Windows keeps it.
  std::vector<wchar_t> Block() const {
    std::vector<wchar_t> block;
    for (const auto& entry : variables_) {
      std::wstring text = entry.second.first + L"=" + entry.second.second;
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
  }

 private:
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables_;
};

struct RunResult {
  int exit_code = -1;
  std::string error_output;
  std::string standard_output;
};

// Runs `program` with `arguments`, the given environment and current directory; standard
// error and standard output are captured, standard input is the null device.
RunResult RunProgram(const std::wstring& program, const std::wstring& arguments,
                     const EnvironmentBlock& environment, const std::wstring& directory) {
  const std::vector<wchar_t> block = environment.Block();
  test::ChildOptions options;
  options.program = program;
  options.current_directory = directory;
  options.environment_block = &block;
  options.capture_standard_error = true;
  options.capture_standard_output = true;
  test::ChildProcess child;
  RunResult result;
  if (!child.Start(test::Quote(program) + (arguments.empty() ? L"" : L" " + arguments), options)) {
    return result;
  }
  result.exit_code = child.Wait(60000);
  result.error_output = child.standard_error();
  result.standard_output = child.standard_output();
  return result;
}

// Where an install is laid out.
enum class Place {
  TEMP,                     // per-user: under the temporary folder
  PROGRAM_FILES,            // machine install inside the Program Files folder
  PROGRAM_FILES_LOWER,      // the same, started through a lower-case path
  PROGRAM_FILES_LOOK_ALIKE  // "<Program Files>X\...": outside the folder, so per-user
};

// A directory tree created for one test and removed with everything in it afterwards.
class ScopedTree {
 public:
  ScopedTree() = default;
  ~ScopedTree() { Reset(); }
  ScopedTree(const ScopedTree&) = delete;
  ScopedTree& operator=(const ScopedTree&) = delete;

  bool Create(const std::wstring& path, const std::wstring& remove_if_empty = std::wstring()) {
    Reset();
    path_ = path;
    remove_if_empty_ = remove_if_empty;
    test::DeleteTree(path_);
    return test::CreateDirectoryTree(path_);
  }
  void Reset() {
    if (!path_.empty()) test::DeleteTree(path_);
    // RemoveDirectoryW removes only an empty directory: a parent we made for the test.
    if (!remove_if_empty_.empty()) ::RemoveDirectoryW(remove_if_empty_.c_str());
    path_.clear();
    remove_if_empty_.clear();
  }

 private:
  std::wstring path_;
  std::wstring remove_if_empty_;
};

// Root values "opv" and "pv" under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE: deleted before
// and after every test, so that no test sees another's values.
void DeleteVersionValues() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const wchar_t* name : {L"opv", L"pv"}) ::RegDeleteValueW(root, name);
  }
}

bool SetVersionValue(HKEY root, const wchar_t* name, const std::wstring& value) {
  // The size counts the terminating NUL, which the buffer of c_str() holds.
  return ::RegSetValueExW(root, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

// Registry values a case sets; nullptr leaves a value absent.
struct RegistryValues {
  const wchar_t* hkcu_opv;
  const wchar_t* hkcu_pv;
  const wchar_t* hklm_opv;
  const wchar_t* hklm_pv;
};

const RegistryValues kNoValues = {nullptr, nullptr, nullptr, nullptr};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(g_launcher))
        << "launcher not built: " << reference::SystemUTF8(g_launcher);
    ASSERT_FALSE(work_.path().empty());
    record_path_ = work_.Child(L"module_record.txt");
    DeleteVersionValues();
    ResetEnvironment();
  }

  void ResetEnvironment() {
    environment_ = EnvironmentBlock();
    environment_.Set(L"QUORVIN_TEST_RECORD", record_path_);
  }

  void TearDown() override { DeleteVersionValues(); }

  // Creates the install directory at `place` and copies the launcher into it as `exe_name`.
  void LayOut(Place place, const std::wstring& exe_name = L"Quorvin.exe") {
    static int counter = 0;
    wchar_t leaf[64];
    wsprintfW(leaf, L"QuorvinE2E_%lu_%d", ::GetCurrentProcessId(), ++counter);
    std::wstring program_files = place == Place::TEMP ? std::wstring() : ProgramFilesFolder();
    switch (place) {
      case Place::TEMP:
        install_dir_ = work_.Child(L"install");
        ASSERT_TRUE(install_.Create(install_dir_));
        break;
      case Place::PROGRAM_FILES:
      case Place::PROGRAM_FILES_LOWER:
        ASSERT_FALSE(program_files.empty());
        install_dir_ = program_files + L"\\" + leaf;
        ASSERT_TRUE(install_.Create(install_dir_));
        break;
      case Place::PROGRAM_FILES_LOOK_ALIKE:
        ASSERT_FALSE(program_files.empty());
        install_dir_ = program_files + L"X\\" + leaf;
        ASSERT_TRUE(install_.Create(install_dir_, program_files + L"X"));
        break;
    }
    exe_path_ = install_dir_ + L"\\" + exe_name;
    ASSERT_TRUE(::CopyFileW(g_launcher.c_str(), exe_path_.c_str(), FALSE));
    if (place == Place::PROGRAM_FILES_LOWER) {
      // The folder part in another letter case; the directory on disk is the same.
      install_dir_ = AsciiLower(program_files) + L"\\" + leaf;
      exe_path_ = install_dir_ + L"\\" + exe_name;
    }
  }

  // Copies a module variant as Framework.dll into the install directory (`version` empty) or
  // into its versioned sub-directory.
  void PlaceModule(const std::wstring& version, const std::wstring& variant = L"module_full",
                   bool with_dependency = false) {
    std::wstring directory = ModuleDirectory(version);
    ASSERT_TRUE(test::CreateDirectoryTree(directory));
    std::wstring source = g_program_dir + L"\\" + variant + L".dll";
    ASSERT_TRUE(::CopyFileW(source.c_str(), (directory + L"\\Framework.dll").c_str(), FALSE))
        << reference::SystemUTF8(source);
    if (with_dependency) {
      std::wstring dep = g_program_dir + L"\\dep.dll";
      ASSERT_TRUE(::CopyFileW(dep.c_str(), (directory + L"\\dep.dll").c_str(), FALSE));
      // A stale or planted copy of the same name beside the executable, which the system
      // searches before the current directory: the module's own folder must come first.
      if (directory != install_dir_) {
        std::wstring decoy = g_program_dir + L"\\decoy\\dep.dll";
        ASSERT_TRUE(::CopyFileW(decoy.c_str(), (install_dir_ + L"\\dep.dll").c_str(), FALSE));
      }
    }
  }

  std::wstring ModuleDirectory(const std::wstring& version) const {
    return version.empty() ? install_dir_ : install_dir_ + L"\\" + version;
  }

  void SetRegistry(const RegistryValues& values) {
    const struct {
      HKEY root;
      const wchar_t* name;
      const wchar_t* value;
    } kValues[] = {{HKEY_CURRENT_USER, L"opv", values.hkcu_opv},
                   {HKEY_CURRENT_USER, L"pv", values.hkcu_pv},
                   {HKEY_LOCAL_MACHINE, L"opv", values.hklm_opv},
                   {HKEY_LOCAL_MACHINE, L"pv", values.hklm_pv}};
    for (const auto& v : kValues) {
      if (v.value) {
        ASSERT_TRUE(SetVersionValue(v.root, v.name, v.value)) << reference::SystemUTF8(v.name);
      }
    }
  }

  // Runs the laid-out launcher from a current directory other than its own.
  RunResult RunLauncher(const std::wstring& arguments = std::wstring()) {
    return RunProgram(exe_path_, arguments, environment_, work_.path());
  }

  std::string DebugLog() const {
    std::string contents;
    test::ReadFileBytes(install_dir_ + L"\\debug.log", &contents);
    return contents;
  }

  ModuleRecord ReadRecord() const { return ReadModuleRecord(record_path_); }

  // Checks that the run loaded the full module from `version`'s directory and called its
  // entry, then its relaunch export, with DRAXEN_VERSION set to `version` and the module's
  // directory current.
  void ExpectLoadedFrom(const ModuleRecord& record, const std::wstring& version) const {
    ASSERT_TRUE(record.exists) << "the main module did not run";
    EXPECT_EQ(std::vector<std::string>({"entry", "relaunch"}), record.calls);
    std::wstring directory = ModuleDirectory(version);
    EXPECT_PRED2(SamePath, directory + L"\\Framework.dll",
                 reference::SystemWide(record.Get("entry.module")));
    EXPECT_PRED2(SamePath, directory, reference::SystemWide(record.Get("entry.cwd")));
    EXPECT_EQ("1", record.Get("entry.version_present"));
    EXPECT_EQ(reference::SystemUTF8(version), record.Get("entry.version"));
    EXPECT_EQ("1", record.Get("entry.instance_is_exe"));
    EXPECT_EQ("already", record.Get("entry.com"));
    EXPECT_EQ(reference::SystemUTF8(version), record.Get("relaunch.version"));
  }

  test::ScopedTempDir work_;
  ScopedTree install_;
  std::wstring install_dir_;
  std::wstring exe_path_;
  std::wstring record_path_;
  EnvironmentBlock environment_;
};

// Standard error and debug.log of a run both hold exactly `expected`.
void ExpectRecords(const std::vector<Record>& expected, const RunResult& run,
                   const std::string& debug_log) {
  std::vector<Record> records;
  EXPECT_TRUE(ParseStderr(run.error_output, &records)) << "standard error";
  EXPECT_EQ(expected, records) << "standard error";
  EXPECT_TRUE(ParseLog(debug_log, &records)) << "debug.log";
  EXPECT_EQ(expected, records) << "debug.log";
}

TEST_F(LauncherTest, LoadsModuleBesideExecutableWithoutAskingForVersion) {
  // The second row gives every version source something to complain about: a launcher that
  // asked for a version would write record 131.
  const struct {
    const wchar_t* arguments;
    const wchar_t* environment;
  } kCases[] = {
      {L"", nullptr},
      {L"--draxen-version=abc", L"not-a-version"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(reference::SystemUTF8(c.arguments));
    LayOut(Place::TEMP);
    PlaceModule(L"");
    PlaceModule(kVersion);
    ResetEnvironment();
    if (c.environment) environment_.Set(L"DRAXEN_VERSION", c.environment);
    SetRegistry({nullptr, kVersion, nullptr, nullptr});

    RunResult run = RunLauncher(c.arguments);

    EXPECT_EQ(0, run.exit_code);
    ExpectLoadedFrom(ReadRecord(), L"");
    EXPECT_EQ("", run.error_output);
    EXPECT_EQ("", DebugLog());
    ::DeleteFileW(record_path_.c_str());
  }
}

// One way of finding the versioned directory, or of failing to.
struct DiscoveryCase {
  const char* name;
  Place place;
  const wchar_t* exe_name;
  std::vector<std::wstring> module_versions;  // sub-directories holding Framework.dll
  const wchar_t* arguments;
  const wchar_t* environment;  // DRAXEN_VERSION; nullptr: absent
  RegistryValues registry;
  const wchar_t* loaded;        // version the module must come from; nullptr: none loads
  std::vector<Record> records;  // "{dir}" stands for the launcher's directory
};

std::vector<DiscoveryCase> DiscoveryCases() {
  // Static: the cases keep pointers to their text.
  static const std::wstring v127 = LongVersion(127);
  static const std::wstring v128 = LongVersion(128);
  static const std::wstring v129 = LongVersion(129);
  const std::vector<std::wstring> all = {kVersion, kOtherVersion, kThirdVersion};
  const Record no_version = {150, kNoVersionText};
  const Record no_relaunch = {208, kNoRelaunchText};
  const RegistryValues hkcu_pv = {nullptr, kVersion, nullptr, nullptr};
  // Every source holds a loadable version, so only the right one gives kVersion.
  const RegistryValues other_everywhere = {kThirdVersion, kThirdVersion, kThirdVersion,
                                           kThirdVersion};
  return {
      {"switch --name=",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"--draxen-version=2.1.4.1905",
       kOtherVersion,
       other_everywhere,
       kVersion,
       {}},
      {"switch /NAME=",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"/DRAXEN-VERSION=2.1.4.1905",
       kOtherVersion,
       other_everywhere,
       kVersion,
       {}},
      {"switch -Name=",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"-Draxen-Version=2.1.4.1905",
       kOtherVersion,
       other_everywhere,
       kVersion,
       {}},
      {"switch among other arguments",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"loose --other=1 \"--draxen-version=2.1.4.1905\" more",
       kOtherVersion,
       other_everywhere,
       kVersion,
       {}},
      {"environment",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       kVersion,
       other_everywhere,
       kVersion,
       {}},
      {"HKCU pv for a per-user install",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, kVersion, kOtherVersion, kOtherVersion},
       kVersion,
       {}},
      {"HKLM pv for a machine install",
       Place::PROGRAM_FILES,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, kOtherVersion, nullptr, kVersion},
       kVersion,
       {}},
      {"HKLM pv, Program Files in lower case",
       Place::PROGRAM_FILES_LOWER,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, kOtherVersion, nullptr, kVersion},
       kVersion,
       {}},
      {"look-alike Program Files folder is per-user",
       Place::PROGRAM_FILES_LOOK_ALIKE,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, kVersion, nullptr, kOtherVersion},
       kVersion,
       {}},
      {"HKLM ignored for a per-user install",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, nullptr, kVersion, kVersion},
       nullptr,
       {no_version, no_relaunch}},
      {"opv before pv with the marker file",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {kVersion, kOtherVersion, nullptr, nullptr},
       kVersion,
       {}},
      {"opv before pv, machine install",
       Place::PROGRAM_FILES,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {kOtherVersion, kOtherVersion, kVersion, kThirdVersion},
       kVersion,
       {}},
      {"only pv without the marker file",
       Place::TEMP,
       L"Launcher.exe",
       all,
       L"",
       nullptr,
       {kOtherVersion, kVersion, nullptr, nullptr},
       kVersion,
       {}},
      {"opv alone without the marker file",
       Place::TEMP,
       L"Launcher.exe",
       all,
       L"",
       nullptr,
       {kVersion, nullptr, nullptr, nullptr},
       nullptr,
       {no_version, no_relaunch}},
      {"empty opv ends the search",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {L"", kVersion, nullptr, nullptr},
       nullptr,
       {no_version, no_relaunch}},
      {"empty opv not read without the marker",
       Place::TEMP,
       L"Launcher.exe",
       all,
       L"",
       nullptr,
       {L"", kVersion, nullptr, nullptr},
       kVersion,
       {}},
      {"empty pv",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, L"", nullptr, nullptr},
       nullptr,
       {no_version, no_relaunch}},
      {"registry text used without validation",
       Place::TEMP,
       L"Quorvin.exe",
       {L"build-7"},
       L"",
       nullptr,
       {nullptr, L"build-7", nullptr, nullptr},
       L"build-7",
       {}},
      {"invalid switch value, no fallback",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"--draxen-version=abc",
       kVersion,
       hkcu_pv,
       nullptr,
       {{131, "Invalid command line version: abc"}, no_relaunch}},
      {"switch without value",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"--draxen-version",
       kVersion,
       hkcu_pv,
       nullptr,
       {{131, "Invalid command line version: "}, no_relaunch}},
      {"switch with leading zero",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"/draxen-version=2.01",
       kVersion,
       hkcu_pv,
       nullptr,
       {{131, "Invalid command line version: 2.01"}, no_relaunch}},
      {"invalid environment value, then registry",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       L"abc",
       hkcu_pv,
       kVersion,
       {{141, "Invalid environment version: abc"}}},
      {"non-ASCII environment value is written as UTF-8",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       L"2.1\u00e9",
       hkcu_pv,
       kVersion,
       {{141, "Invalid environment version: 2.1\xc3\xa9"}}},  // U+00E9 as UTF-8
      // U+0131's low byte is '1': only the whole unit may decide.
      {"non-ASCII environment value whose low bytes form a version",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       L"2.\u0131",
       hkcu_pv,
       kVersion,
       {{141, "Invalid environment version: 2.\xc4\xb1"}}},
      {"non-ASCII switch value whose low bytes form a version",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"--draxen-version=2.\u0131",
       nullptr,
       hkcu_pv,
       nullptr,
       {{131, "Invalid command line version: 2.\xc4\xb1"}, no_relaunch}},
      {"empty environment value, silently registry",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       L"",
       hkcu_pv,
       kVersion,
       {}},
      {"environment value of 127 units",
       Place::TEMP,
       L"Quorvin.exe",
       {kVersion, v127},
       L"",
       v127.c_str(),
       hkcu_pv,
       v127.c_str(),
       {}},
      {"environment value of 128 units, silently registry",
       Place::TEMP,
       L"Quorvin.exe",
       {kVersion, v128},
       L"",
       v128.c_str(),
       hkcu_pv,
       kVersion,
       {}},
      {"environment value of 129 units, silently registry",
       Place::TEMP,
       L"Quorvin.exe",
       {kVersion, v129},
       L"",
       v129.c_str(),
       hkcu_pv,
       kVersion,
       {}},
      // Text from outside cannot forge a record: control units in it are written as \xHH.
      {"line feed in the switch value",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"\"--draxen-version=1\n[0101/000000:ERROR:MainLoader(150)] forged\"",
       kVersion,
       hkcu_pv,
       nullptr,
       {{131, "Invalid command line version: 1\\x0A[0101/000000:ERROR:MainLoader(150)] forged"},
        no_relaunch}},
      {"control units in the environment value",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       L"x\r\n[0101/000000:ERROR:MainLoader(150)]\t\x1b\x7f",
       hkcu_pv,
       kVersion,
       {{141,
         "Invalid environment version: x\\x0D\\x0A[0101/000000:ERROR:MainLoader(150)]\t"
         "\\x1B\\x7F"}}},
      {"line feed in the registry version",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       {nullptr, L"9.9\n[0101/000000:ERROR:MainLoader(150)] x", nullptr, nullptr},
       nullptr,
       {{160,
         "Failed to load DraxenMain DLL from {dir}\\9.9\\x0A"
         "[0101/000000:ERROR:MainLoader(150)] x\\Framework.dll"},
        no_relaunch}},
      {"nothing found",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       nullptr,
       kNoValues,
       nullptr,
       {no_version, no_relaunch}},
      {"versioned directory missing",
       Place::TEMP,
       L"Quorvin.exe",
       all,
       L"",
       L"9.9.9.9",
       kNoValues,
       nullptr,
       {{160, "Failed to load DraxenMain DLL from {dir}\\9.9.9.9\\Framework.dll"}, no_relaunch}},
  };
}

TEST_F(LauncherTest, FindsVersionedDirectory) {
  for (const DiscoveryCase& c : DiscoveryCases()) {
    SCOPED_TRACE(c.name);
    DeleteVersionValues();
    ::DeleteFileW(record_path_.c_str());
    LayOut(c.place, c.exe_name);
    for (const std::wstring& version : c.module_versions) PlaceModule(version);
    ResetEnvironment();
    if (c.environment) environment_.Set(L"DRAXEN_VERSION", c.environment);
    SetRegistry(c.registry);

    RunResult run = RunLauncher(c.arguments);

    EXPECT_EQ(0, run.exit_code);
    std::vector<Record> expected = c.records;
    for (Record& record : expected) {
      size_t at = record.text.find("{dir}");
      if (at != std::string::npos) record.text.replace(at, 5, reference::SystemUTF8(install_dir_));
    }
    ExpectRecords(expected, run, DebugLog());
    ModuleRecord record = ReadRecord();
    if (c.loaded) {
      ExpectLoadedFrom(record, c.loaded);
    } else {
      EXPECT_FALSE(record.exists) << "a module ran: " << record.Get("entry.module");
    }
  }
}

// Points the prefix's Program Files folder elsewhere for the scope: the shell reads it from
// this value, and verifies that the folder exists.
class ScopedProgramFilesDir {
 public:
  explicit ScopedProgramFilesDir(const std::wstring& folder) {
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    wchar_t old[MAX_PATH] = {};
    DWORD size = sizeof(old) - sizeof(wchar_t);
    DWORD type = 0;
    had_value_ = ::RegQueryValueExW(key_, kValue, nullptr, &type, reinterpret_cast<BYTE*>(old),
                                    &size) == ERROR_SUCCESS;
    old_type_ = type;
    old_.assign(old);
    ok_ = Set(folder, REG_SZ);
  }
  ~ScopedProgramFilesDir() {
    if (!key_) return;
    if (had_value_) {
      Set(old_, old_type_);
    } else {
      ::RegDeleteValueW(key_, kValue);
    }
    ::RegCloseKey(key_);
  }
  ScopedProgramFilesDir(const ScopedProgramFilesDir&) = delete;
  ScopedProgramFilesDir& operator=(const ScopedProgramFilesDir&) = delete;
  bool ok() const { return ok_; }

 private:
  static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
  static constexpr wchar_t kValue[] = L"ProgramFilesDir";

  bool Set(const std::wstring& text, DWORD type) {
    return ::RegSetValueExW(key_, kValue, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }

  HKEY key_ = nullptr;
  bool had_value_ = false;
  bool ok_ = false;
  DWORD old_type_ = REG_SZ;
  std::wstring old_;
};

// The Program Files lookup fails when the folder the shell has for it does not exist (it is
// created only on request); the install then counts as per-user and HKCU's version wins.
// Where debug checks are on, that branch's DCHECK(false) fires by design: the launcher
// writes the check's record and ends before loading anything.
TEST_F(LauncherTest, FailedProgramFilesLookupCountsAsPerUser) {
  LayOut(Place::PROGRAM_FILES);
  PlaceModule(kVersion);
  PlaceModule(kOtherVersion);
  SetRegistry({nullptr, kVersion, nullptr, kOtherVersion});
  ScopedProgramFilesDir missing(L"C:\\QuorvinNoSuchFolder");
  ASSERT_TRUE(missing.ok());
  ASSERT_EQ(L"", ProgramFilesFolder()) << "the lookup still succeeds";

  RunResult run = RunLauncher();

  if (base::DebugChecksOn()) {
    EXPECT_EQ(static_cast<int>(base::kFailedCheckExitCode), run.exit_code);
    std::string log = DebugLog();
    test::LogRecord record;
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(test::ParseLogRecord(log.substr(0, log.size() - 1), &record)) << log;
    EXPECT_EQ("ERROR_REPORT", record.severity);
    EXPECT_EQ("install_util.cc", record.file);
    EXPECT_EQ("Check failed: false. ", record.message);
    EXPECT_FALSE(ReadRecord().exists);
  } else {
    EXPECT_EQ(0, run.exit_code);
    ExpectRecords({}, run, DebugLog());
    ExpectLoadedFrom(ReadRecord(), kVersion);
  }
}

TEST_F(LauncherTest, MainModuleVariants) {
  const struct {
    const wchar_t* variant;
    bool with_dependency;
    std::vector<std::string> calls;
    std::vector<Record> records;
    std::vector<std::pair<std::string, std::string>> values;
  } kCases[] = {
      // Without an entry the module stays loaded and its relaunch export still runs, with
      // DRAXEN_VERSION already published.
      {L"module_no_entry", false, {"relaunch"}, {}, {{"relaunch.version", "2.1.4.1905"}}},
      // Record 208 comes after the entry: debug.log did not exist while the entry ran.
      {L"module_no_relaunch",
       false,
       {"entry"},
       {{208, kNoRelaunchText}},
       {{"entry.version", "2.1.4.1905"}, {"entry.debug_log_size", "-1"}}},
      // The entry's result does not become the exit code.
      {L"module_entry7", false, {"entry", "relaunch"}, {}, {{"entry.version", "2.1.4.1905"}}},
      // dep.dll lies beside the module in the versioned directory, a decoy (13) beside the
      // executable.
      {L"module_dep", true, {"entry", "relaunch"}, {}, {{"entry.dep", "42"}}},
      // An entry that removes its own argument (__stdcall under the plain name) leaves the
      // launcher's stack as it was: the relaunch step still runs.
      {L"module_stdcall",
       false,
       {"entry", "relaunch"},
       {},
       {{"entry.version", "2.1.4.1905"}, {"entry.instance_is_exe", "1"}}},
      // COM is uninitialised after the relaunch step (the spy sees the apartment end).
      {L"module_spy", false, {"entry", "relaunch", "uninitialize"}, {}, {{"entry.spy", "1"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(reference::SystemUTF8(c.variant));
    ::DeleteFileW(record_path_.c_str());
    LayOut(Place::TEMP);
    PlaceModule(kVersion, c.variant, c.with_dependency);

    RunResult run = RunLauncher(L"--draxen-version=2.1.4.1905");

    EXPECT_EQ(0, run.exit_code);
    ExpectRecords(c.records, run, DebugLog());
    ModuleRecord record = ReadRecord();
    ASSERT_TRUE(record.exists);
    EXPECT_EQ(c.calls, record.calls);
    for (const auto& value : c.values) EXPECT_EQ(value.second, record.Get(value.first));
    std::string phase = c.calls.front();
    EXPECT_PRED2(SamePath, ModuleDirectory(kVersion) + L"\\Framework.dll",
                 reference::SystemWide(record.Get(phase + ".module")));
    EXPECT_EQ("1", record.Get(phase + ".version_present"));
  }
}

TEST_F(LauncherTest, ProcessesStartedByModuleInheritVersion) {
  for (const std::wstring version : {L"", L"2.1.4.1905"}) {
    SCOPED_TRACE(reference::SystemUTF8(version));
    ::DeleteFileW(record_path_.c_str());
    LayOut(Place::TEMP);
    PlaceModule(version);
    environment_.Set(L"QUORVIN_TEST_PROBE", g_program_dir + L"\\env_probe.exe");
    environment_.Set(L"DRAXEN_VERSION", version.empty() ? L"5.5.5.5" : version);

    RunResult run = RunLauncher();

    EXPECT_EQ(0, run.exit_code);
    ModuleRecord record = ReadRecord();
    ExpectLoadedFrom(record, version);
    EXPECT_EQ("done", record.Get("entry.probe"));
    EXPECT_EQ("1", record.Get("child.version_present"));
    EXPECT_EQ(reference::SystemUTF8(version), record.Get("child.version"));
  }
}

TEST_F(LauncherTest, DebugLogIsAppendedAcrossRuns) {
  LayOut(Place::TEMP);
  ASSERT_TRUE(test::WriteFileBytes(install_dir_ + L"\\debug.log", "earlier line\n"));
  std::string dir = reference::SystemUTF8(install_dir_);
  const Record first = {160,
                        "Failed to load DraxenMain DLL from " + dir + "\\1.0.0.1\\Framework.dll"};
  const Record second = {160,
                         "Failed to load DraxenMain DLL from " + dir + "\\1.0.0.2\\Framework.dll"};
  const Record no_relaunch = {208, kNoRelaunchText};

  RunResult run1 = RunLauncher(L"--draxen-version=1.0.0.1");
  RunResult run2 = RunLauncher(L"--draxen-version=1.0.0.2");

  EXPECT_EQ(0, run1.exit_code);
  EXPECT_EQ(0, run2.exit_code);
  std::string log = DebugLog();
  const std::string kEarlier = "earlier line\n";
  ASSERT_EQ(kEarlier, log.substr(0, kEarlier.size()));
  std::vector<Record> records;
  ASSERT_TRUE(ParseLog(log.substr(kEarlier.size()), &records));
  EXPECT_EQ(std::vector<Record>({first, no_relaunch, second, no_relaunch}), records);
  ASSERT_TRUE(ParseStderr(run1.error_output, &records));
  EXPECT_EQ(std::vector<Record>({first, no_relaunch}), records);
  ASSERT_TRUE(ParseStderr(run2.error_output, &records));
  EXPECT_EQ(std::vector<Record>({second, no_relaunch}), records);
}

TEST_F(LauncherTest, DebugSwitchOpensConsole) {
  // With the switch the records go to the new console, not to the inherited standard error;
  // debug.log still gets them.
  for (const wchar_t* arguments : {L"--debug", L"/DEBUG", L"-Debug=1"}) {
    SCOPED_TRACE(reference::SystemUTF8(arguments));
    LayOut(Place::TEMP);

    RunResult run = RunLauncher(arguments);

    EXPECT_EQ(0, run.exit_code);
    std::vector<Record> records;
    ASSERT_TRUE(ParseLog(DebugLog(), &records));
    EXPECT_EQ(std::vector<Record>({{150, kNoVersionText}, {208, kNoRelaunchText}}), records);
    EXPECT_EQ("", run.error_output);
  }
  // And the module still runs normally. It writes a line to standard output through the
  // C runtime it shares with the launcher: without the switch the line reaches the inherited
  // standard output, with it the reopened stream (the console) gets it instead.
  const std::string kLine = "module wrote this to standard output";
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "--debug" : "no switch");
    ::DeleteFileW(record_path_.c_str());
    LayOut(Place::TEMP);
    PlaceModule(L"");
    environment_.Set(L"QUORVIN_TEST_STDOUT", reference::SystemWide(kLine));
    RunResult run = RunLauncher(debug ? L"--debug" : L"");
    EXPECT_EQ(0, run.exit_code);
    ExpectLoadedFrom(ReadRecord(), L"");
    EXPECT_EQ(debug ? "" : kLine + "\r\n", run.standard_output);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string kLauncherFlag = "--launcher=";
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.compare(0, kLauncherFlag.size(), kLauncherFlag) == 0) {
      g_launcher = reference::SystemWide(argument.substr(kLauncherFlag.size()));
    }
  }
  // A host path from the build (/work/...) is reached through Wine's drive Z:.
  if (!g_launcher.empty() && g_launcher[0] == L'/') g_launcher = L"Z:" + g_launcher;
  std::replace(g_launcher.begin(), g_launcher.end(), L'/', L'\\');
  g_program_dir = test::ExecutableDirectory();
  if (g_launcher.empty()) {
    fprintf(stderr, "usage: launcher_e2e_test --launcher=PATH_TO_Quorvin.exe\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
