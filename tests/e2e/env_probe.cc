// A child process the test main module starts: appends the DRAXEN_VERSION it inherited to the
// record file named by QUORVIN_TEST_RECORD.
#include "base/win/windows_includes.h"

#include <string>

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
  int utf8_size = ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(utf8_size, '\0');
  if (utf8_size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), &utf8[0],
                          utf8_size, nullptr, nullptr);
  }
  lines += "child.version=" + utf8 + "\n";
  HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  ::WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  ::CloseHandle(file);
  return 0;
}
