/* A main module with no runtime and no header, for the compilers that have no Windows headers
 * and libraries here: clang for 64-bit x86 (a module Quorvin.exe can never load), and clang in
 * Microsoft mode (the export names MSVC gives). MODULE_STDCALL makes the entry __stdcall. */
#ifdef MODULE_STDCALL
#define ENTRY_CONVENTION __stdcall
#else
#define ENTRY_CONVENTION
#endif

__declspec(dllexport) int ENTRY_CONVENTION AVQuorvin(void* instance) {
  (void)instance;
  return 0;
}

__declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded(void) {}

/* The DLL entry point that a runtime would otherwise provide. */
int __stdcall DllMainCRTStartup(void* module, unsigned long reason, void* reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}
