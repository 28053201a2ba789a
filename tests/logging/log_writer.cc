// Writes log records for the logging tests:
//   log_writer COUNT TAG info|error|report|fatal|check|lasterror [--wait-event NAME]
//              [--expect-mutex NAME] [--in-process-lock THREADS] [--expect-no-mutex NAME]
// Each record's message is "TAG i " and a fixed filler, i from 0 to COUNT-1. "check" makes
// the records through failed debug checks instead (DCHECK_EQ(i, -1)), which record nothing
// where checks are off. "lasterror" sets a distinctive last error before the first record,
// writes the value the statement's operands read in place of i, and ends with exit code 6
// unless the last error is unchanged after it: the process's first record opens the log
// file and its mutex, which set the last error themselves. --wait-event
// holds the first record back until the named event is set, so that several writers start
// together; --expect-mutex ends with exit code 3 unless that mutex exists after the records.
// --in-process-lock asks for LOCK_MODE_IN_PROCESS before the first record and writes from
// THREADS threads at once, thread k with the tag TAG followed by k; --expect-no-mutex ends
// with exit code 3 when that mutex exists after the records.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"
#include "tests/test_support.h"

#include <shellapi.h>  // After <windows.h>, whose settings it relies on.

using test::kLogFiller;

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 4) return 2;
  const int count = _wtoi(argv[1]);
  const std::wstring tag = argv[2];
  const std::wstring mode = argv[3];
  std::wstring wait_event, expect_mutex, expect_no_mutex;
  int threads = 0;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::wstring(argv[i]) == L"--wait-event") wait_event = argv[i + 1];
    if (std::wstring(argv[i]) == L"--expect-mutex") expect_mutex = argv[i + 1];
    if (std::wstring(argv[i]) == L"--expect-no-mutex") expect_no_mutex = argv[i + 1];
    if (std::wstring(argv[i]) == L"--in-process-lock") threads = _wtoi(argv[i + 1]);
  }
  if (!wait_event.empty()) {
    base::win::ScopedHandle event(::OpenEventW(SYNCHRONIZE, FALSE, wait_event.c_str()));
    if (!event.is_valid()) return 4;
    ::WaitForSingleObject(event.get(), 60000);
  }
  if (threads > 0) {
    base::InitLogLock(base::LOCK_MODE_IN_PROCESS);
    std::vector<std::thread> writers;
    for (int k = 0; k < threads; ++k) {
      writers.emplace_back([count, &tag, k] {
        for (int i = 0; i < count; ++i) LOG(INFO) << tag << k << " " << i << " " << kLogFiller;
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  for (int i = 0; threads == 0 && i < count; ++i) {
    if (mode == L"error") {
      LOG(ERROR) << tag << " " << i << " " << kLogFiller;
    } else if (mode == L"report") {
      LOG(ERROR_REPORT) << tag << " " << i << " " << kLogFiller;
    } else if (mode == L"check") {
      DCHECK_EQ(i, -1) << " " << tag << " " << i << " " << kLogFiller;
    } else if (mode == L"lasterror") {
      // Bit 29: an application's own error code, which no system call sets.
      const DWORD kDistinctive = 0x2000ABCD;
      ::SetLastError(kDistinctive);
      LOG(ERROR) << tag << " " << ::GetLastError() << " " << kLogFiller;
      if (::GetLastError() != kDistinctive) return 6;
    } else if (mode == L"fatal") {
      LOG(FATAL) << tag << " " << i << " " << kLogFiller;
      return 5;  // Not reached: a fatal record stops the process.
    } else {
      LOG(INFO) << tag << " " << i << " " << kLogFiller;
    }
  }
  if (!expect_mutex.empty()) {
    base::win::ScopedHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, expect_mutex.c_str()));
    if (!mutex.is_valid()) return 3;
  }
  if (!expect_no_mutex.empty()) {
    base::win::ScopedHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, expect_no_mutex.c_str()));
    if (mutex.is_valid()) return 3;
  }
  ::LocalFree(argv);
  return 0;
}
