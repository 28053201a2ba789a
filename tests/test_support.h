// Helpers shared by the test programs and the bench: temporary directories, files, child
// processes, racing threads, scoped environment variables and Wine versions, log records.
// Each is written here once; a test that needs one of them uses this one.
#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <functional>
#include <string>
#include <vector>

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

namespace test {

// ---- Files and folders ------------------------------------------------------------------

// A fresh directory under the system's temporary folder, removed with its contents when
// the object goes away.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::wstring& path() const { return path_; }
  // path() + "\" + relative.
  std::wstring Child(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

// Full path of the running test program, and its directory (base::ExecutableDirectory: no
// trailing separator unless it is a drive root).
std::wstring ExecutablePath();
std::wstring ExecutableDirectory();

// The file's bytes from offset (a 64-bit position) to its end; false when it cannot be opened
// or the position cannot be reached.
bool ReadFileBytes(const std::wstring& path, std::string* contents, LONGLONG offset = 0);
bool WriteFileBytes(const std::wstring& path, const std::string& contents);
bool CreateDirectoryTree(const std::wstring& path);
void DeleteTree(const std::wstring& path);

// ---- Child processes ----------------------------------------------------------------------

struct ChildOptions {
  // The program to start; empty: the command line's first token names it. Given apart, the
  // command line's first token is free text.
  std::wstring program;
  std::wstring current_directory;  // empty: this process's
  // The child's whole environment, "NAME=VALUE" entries each ending in a NUL and one more
  // NUL at the end; null: this process's environment.
  const std::vector<wchar_t>* environment_block = nullptr;
  // Standard error, and standard output, into pipes that Wait drains; a stream not captured
  // is then the null device, as is standard input. With neither, the child inherits this
  // process's streams.
  bool capture_standard_error = false;
  bool capture_standard_output = false;
};

// One child process. A child still running when the object goes away is terminated.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts command_line; false (and nothing running) when the system refused.
  bool Start(const std::wstring& command_line, const ChildOptions& options = ChildOptions());
  bool started() const { return process_.is_valid(); }

  // Waits up to timeout_ms for the child to end, draining its captured streams meanwhile (polling,
  // so that a process the child leaves behind holding the pipe does not keep the caller waiting).
  // The exit code, or -1 when it did not end in time (it is then terminated) or never started.
  int Wait(DWORD timeout_ms = 60000);
  // What the child wrote to its captured streams so far.
  const std::string& standard_error() const { return standard_error_; }
  const std::string& standard_output() const { return standard_output_; }

 private:
  void Drain();

  base::win::ScopedHandle process_;
  base::win::ScopedHandle error_pipe_;
  base::win::ScopedHandle output_pipe_;
  std::string standard_error_;
  std::string standard_output_;
};

// Starts command_line (program first) in current_directory (empty: ours), waits up to
// timeout_ms and returns the exit code, or -1 when it could not start or did not end in time.
int RunProcess(const std::wstring& command_line, DWORD timeout_ms = 60000,
               const std::wstring& current_directory = std::wstring());

// "\"text\"": a command-line token that may hold blanks.
std::wstring Quote(const std::wstring& text);

// ---- Threads ------------------------------------------------------------------------------

// Starts count threads that each wait for one start signal (a manual-reset event, so that
// one SetEvent releases them together) and then run body(index); gives the signal once every
// thread exists and returns when all have ended. False when a thread could not be started.
bool RaceThreads(int count, const std::function<void(int index)>& body);

// ---- Process-wide settings for a scope ------------------------------------------------------

// Sets an environment variable for the life of the object and restores the old value, or
// its absence, afterwards.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  void Set(const std::wstring& value);

 private:
  const wchar_t* name_;
  bool had_value_ = false;
  std::wstring old_value_;
};

// Sets HKCU\Software\Wine\AppDefaults\<exe_name>\Version for the life of the object, so that
// Wine starts programs of that file name as the named Windows version ("winxp", "win7", ...);
// removes the key afterwards.
class ScopedWineVersion {
 public:
  ScopedWineVersion(const std::wstring& exe_name, const std::wstring& version);
  ~ScopedWineVersion();
  ScopedWineVersion(const ScopedWineVersion&) = delete;
  ScopedWineVersion& operator=(const ScopedWineVersion&) = delete;

  bool set() const { return set_; }

 private:
  std::wstring key_path_;
  bool set_ = false;
};

// ---- Log records ----------------------------------------------------------------------------

// The fields of one record line (without its line feed):
//   [MMDD/HHMMSS:SEVERITY:file(line)] message
struct LogRecord {
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string severity;
  std::string file;
  int line = 0;
  std::string message;
};

// True when line has exactly the record form, with a real date and time.
bool ParseLogRecord(const std::string& line, LogRecord* record);

// A long record text, so that a record spans many bytes and a torn write would show.
constexpr char kLogFiller[] =
    "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789"
    "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789-end";

}  // namespace test

#endif  // TESTS_TEST_SUPPORT_H_
