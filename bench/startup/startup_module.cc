// The start-up bench's main module (loaded as Framework.dll): at the entry it writes how long
// the process took from its creation to here, in 100-ns units, to the file named by the
// variable QUORVIN_STARTUP_RESULT, and returns.
#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

#include "app/main_module.h"

namespace {

ULONGLONG Ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

extern "C" __declspec(dllexport) int AVQuorvin(HINSTANCE) {
  // Read the clock first: everything after it is the bench's own cost.
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 1;
  wchar_t path[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(L"QUORVIN_STARTUP_RESULT", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  char text[32];
  int size = wsprintfA(text, "%lu", static_cast<unsigned long>(Ticks(now) - Ticks(created)));
  base::win::ScopedFileHandle file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return 1;
  DWORD written = 0;
  ::WriteFile(file.get(), text, static_cast<DWORD>(size), &written, nullptr);
  return 0;
}

extern "C" __declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded() {}
