// Reads a message box of another process: box_text CAPTION OUT_FILE finds the top-level
// window titled CAPTION and writes, one line each, "class: text" for each of its child
// windows (UTF-8), so that the window test can check the box's text and buttons.
#include <string>

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"
#include "tests/reference_text.h"

#include <shellapi.h>

namespace {

BOOL CALLBACK AddChild(HWND child, LPARAM param) {
  std::wstring* lines = reinterpret_cast<std::wstring*>(param);
  wchar_t class_name[64] = {};
  ::GetClassNameW(child, class_name, 64);
  wchar_t text[1024] = {};
  ::GetWindowTextW(child, text, 1024);
  *lines += std::wstring(class_name) + L": " + text + L"\n";
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc != 3) return 2;
  HWND box = ::FindWindowW(nullptr, argv[1]);
  if (!box) return 3;
  std::wstring lines;
  ::EnumChildWindows(box, &AddChild, reinterpret_cast<LPARAM>(&lines));
  const std::string bytes = reference::SystemUTF8(lines);
  base::win::ScopedFileHandle file(::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return 4;
  DWORD written = 0;
  ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::LocalFree(argv);
  return 0;
}
