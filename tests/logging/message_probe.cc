// Stands in for the message program "debug_message.exe" in the logging tests: writes the
// command line it was given into "shown.txt" beside itself, so that a test sees whether the
// log started it and with what.
#include <string>

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

int main() {
  std::wstring path(32768, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(length);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"shown.txt";
  const std::wstring text = ::GetCommandLineW();
  base::win::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return 1;
  DWORD written = 0;
  ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
  return 0;
}
