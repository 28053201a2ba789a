// The main module of the install-cycle test: the demo's relaunch export (demo/relaunch.cc)
// with an entry that reports what it saw and can be held running. From the environment:
//   QUORVIN_TEST_RECORD  file to which each process appends one line at its entry and one
//                        when it is unloaded (UTF-8)
//   QUORVIN_TEST_HOLD    while this file exists, AVQuorvin does not return
#define QUORVIN_MAIN_MODULE_IMPLEMENTATION
#include "app/main_module.h"

#include <string>

#include "demo/relaunch.h"

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
  return length < 1024 ? std::wstring(buffer) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
  return out;
}

void Record(const std::wstring& line) {
  std::wstring path = Variable(L"QUORVIN_TEST_RECORD");
  if (path.empty()) return;
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = Utf8(line + L"\n");
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

std::wstring Pid() { return std::to_wstring(::GetCurrentProcessId()); }

}  // namespace

extern "C" int AVQuorvin(HINSTANCE) {
  std::wstring running = demo::RememberRunningVersion();
  wchar_t module[MAX_PATH] = {};
  HMODULE self = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const wchar_t*>(&AVQuorvin), &self);
  ::GetModuleFileNameW(self, module, MAX_PATH);
  // Arguments after the program name, as the process received them.
  std::wstring command_line = ::GetCommandLineW();
  std::wstring::size_type args = command_line.find(L".exe\" ");
  Record(L"start pid=" + Pid() + L" running=" + running + L" draxen=" +
         Variable(L"DRAXEN_VERSION") + L" module=" + module + L" args=" +
         (args == std::wstring::npos ? L"" : command_line.substr(args + 6)));
  std::wstring hold = Variable(L"QUORVIN_TEST_HOLD");
  while (!hold.empty() && ::GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ::Sleep(20);
  }
  return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  // Written at process exit, after the relaunch export: the process is as good as gone.
  if (reason == DLL_PROCESS_DETACH) Record(L"exit pid=" + Pid());
  return TRUE;
}
