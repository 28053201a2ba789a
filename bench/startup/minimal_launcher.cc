// The start-up bench's baselines: the least launcher that does what Quorvin.exe must do before
// the main module's entry in any case (COM for the main thread, the command line split into
// arguments, Framework.dll loaded from beside the executable by full path, its entry called),
// and, built with QUORVIN_BARE_LOADER, the loader alone without COM and splitting.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "app/main_module.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
#ifndef QUORVIN_BARE_LOADER
  ::CoInitialize(nullptr);
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
#endif
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // Zero is a failure; MAX_PATH means the path was cut short.
  if (length == 0 || length >= MAX_PATH) return 1;
  wchar_t* name = path + length;
  while (name > path && name[-1] != L'\\') --name;
  static const wchar_t kModule[] = L"Framework.dll";
  if ((name - path) + sizeof(kModule) / sizeof(kModule[0]) > MAX_PATH) return 1;
  ::lstrcpyW(name, kModule);
  HMODULE module = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module) {
    // Through void*: FARPROC's type says nothing about the export's real signature.
    AVQuorvinFunction entry = reinterpret_cast<AVQuorvinFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, QUORVIN_ENTRY_EXPORT)));
    if (entry) entry(instance);
  }
#ifndef QUORVIN_BARE_LOADER
  ::LocalFree(arguments);
  ::CoUninitialize();
#endif
  return 0;
}
