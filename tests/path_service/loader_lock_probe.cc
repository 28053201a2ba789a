// Loaded by the path service's child program: while the system runs this DllMain it holds
// the loader lock, and the child's exported function runs under it.
#include "base/win/windows_includes.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    typedef void (*UnderLoaderLockFunc)();
    UnderLoaderLockFunc function = reinterpret_cast<UnderLoaderLockFunc>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(nullptr), "PathServiceChildUnderLoaderLock")));
    if (function) function();
  }
  return TRUE;
}
