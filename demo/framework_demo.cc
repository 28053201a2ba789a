// An example main module for Quorvin.exe, used by tools/demo.sh. Not part of the launcher:
// it shows what a real Framework.dll receives, and prints it to standard error. Its restart
// into a newly installed version is in relaunch.cc.
#define QUORVIN_MAIN_MODULE_IMPLEMENTATION
#include "app/main_module.h"

#include <objbase.h>
#include <stdio.h>

#include "demo/relaunch.h"

namespace {

void PrintWide(const char* label, const wchar_t* text) {
  char utf8[4 * MAX_PATH];
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
  fprintf(stderr, "  %-34s %s\n", label, length > 0 ? utf8 : "?");
}

}  // namespace

extern "C" int AVQuorvin(HINSTANCE instance) {
  const wchar_t* running = demo::RememberRunningVersion();
  wchar_t text[MAX_PATH] = {};
  fprintf(stderr, "demo Framework.dll: AVQuorvin called\n");
  PrintWide("running version:", running[0] ? running : L"(none recorded)");
  HMODULE self = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const wchar_t*>(&AVQuorvin), &self);
  ::GetModuleFileNameW(self, text, MAX_PATH);
  PrintWide("loaded from:", text);
  fprintf(stderr, "  %-34s %s\n",
          "instance is Quorvin.exe's:", instance == ::GetModuleHandleW(nullptr) ? "yes" : "no");
  DWORD length = ::GetEnvironmentVariableW(L"DRAXEN_VERSION", text, MAX_PATH);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    fprintf(stderr, "  %-34s (not set)\n", "DRAXEN_VERSION:");
  } else {
    PrintWide("DRAXEN_VERSION:", text);
  }
  ::GetCurrentDirectoryW(MAX_PATH, text);
  PrintWide("current directory:", text);
  HRESULT com = ::CoInitialize(nullptr);
  fprintf(stderr, "  %-34s %s\n",
          "COM initialised by the launcher:", com == S_FALSE ? "yes" : "no");
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}
