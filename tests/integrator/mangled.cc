// A main module whose exports a C++ compiler mangled: it was written without extern "C", so
// GCC exports _Z9AVQuorvinP11HINSTANCE__ and the launcher finds neither function.
#include <windows.h>

#include <stdio.h>

__declspec(dllexport) int AVQuorvin(HINSTANCE) {
  fprintf(stderr, "test module: entry ran\n");
  return 0;
}

__declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded() {
  fprintf(stderr, "test module: relaunch export ran\n");
}
