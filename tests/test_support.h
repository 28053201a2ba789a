// Helpers shared by the test programs: temporary directories, child processes, files.
#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <string>

#include "base/win/windows_includes.h"

namespace test {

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

// Full path of the running test program, and its directory (no trailing separator).
std::wstring ExecutablePath();
std::wstring ExecutableDirectory();

// Starts command_line (program first), waits up to timeout_ms and returns the exit code,
// or -1 when it could not start or did not end in time (then it is terminated).
int RunProcess(const std::wstring& command_line, DWORD timeout_ms = 60000,
               const std::wstring& current_directory = std::wstring());

bool ReadFileBytes(const std::wstring& path, std::string* contents);
bool WriteFileBytes(const std::wstring& path, const std::string& contents);
bool CreateDirectoryTree(const std::wstring& path);
void DeleteTree(const std::wstring& path);

}  // namespace test

#endif  // TESTS_TEST_SUPPORT_H_
