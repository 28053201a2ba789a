// A child process the test main module starts: appends the DRAXEN_VERSION it inherited to the
// record file named by QUORVIN_TEST_RECORD.
#include <string>

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"
#include "tests/reference_text.h"

int wmain() {
  wchar_t record[MAX_PATH] = {};
  DWORD record_length = ::GetEnvironmentVariableW(L"QUORVIN_TEST_RECORD", record, MAX_PATH);
  if (record_length == 0 || record_length >= MAX_PATH) return 1;
  // The size query counts the terminator: 0 means absent, 1 empty text.
  DWORD size = ::GetEnvironmentVariableW(L"DRAXEN_VERSION", nullptr, 0);
  std::wstring value(size + 1, L'\0');
  DWORD length = size ? ::GetEnvironmentVariableW(L"DRAXEN_VERSION", &value[0], size) : 0;
  value.resize(length);
  std::string lines = std::string("child.version_present=") + (size ? "1" : "0") + "\n";
  lines += "child.version=" + reference::SystemUTF8(value) + "\n";
  base::win::ScopedFileHandle file(::CreateFileW(record, FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return 1;
  DWORD written = 0;
  ::WriteFile(file.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  return 0;
}
