// A main module for the check-module tests, in the shapes that integrators build by mistake,
// chosen by a compile definition:
//   MODULE_STDCALL   the entry in __stdcall, so the compiler exports it as AVQuorvin@4; with
//                    stdcall_plain.def as well it is exported under the plain name, and so
//                    still removes its own argument when the launcher calls it
//   MODULE_CASE      the entry named AvQuorvin
//   MODULE_VISTA     imports GetTickCount64, which Windows XP lacks
//   MODULE_DEP       imports from quorvin_check_dep.dll
//   MODULE_CRASH     the entry writes through a null pointer
//   MODULE_DLLMAIN_FALSE  DllMain refuses the load
//   MODULE_HANG      the entry never returns, as an application's message loop does
//   MODULE_FLOOD     the entry writes a 2 MiB line to standard error, then 80 MiB to standard
//                    output, by Linux system calls
// Each export writes a line to standard error, so that a test finds it in the report; the
// entry also writes DRAXEN_VERSION and the command line it sees, and returns 3.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#ifdef MODULE_DEP
extern "C" __declspec(dllimport) int QuorvinCheckDepValue();
#endif
#ifdef MODULE_VISTA
// Declared here because the XP-level headers of this tree hide it.
extern "C" __declspec(dllimport) ULONGLONG WINAPI GetTickCount64();
#endif

#if defined(MODULE_STDCALL)
#define ENTRY_NAME AVQuorvin
#define ENTRY_CONVENTION __stdcall
#elif defined(MODULE_CASE)
#define ENTRY_NAME AvQuorvin
#define ENTRY_CONVENTION
#else
#define ENTRY_NAME AVQuorvin
#define ENTRY_CONVENTION
#endif

#ifdef MODULE_FLOOD
namespace {

// write(2) through the 32-bit kernel entry: nothing of Windows buffers, converts or slows it,
// as a hostile module would write.
void LinuxWrite(long fd, const char* data, long size) {
  long result;
  asm volatile("int $0x80" : "=a"(result) : "a"(4L), "b"(fd), "c"(data), "d"(size) : "memory");
}

char block[2 << 20];

}  // namespace
#endif

extern "C" __declspec(dllexport) int ENTRY_CONVENTION ENTRY_NAME(HINSTANCE) {
  char version[64] = "";
  GetEnvironmentVariableA("DRAXEN_VERSION", version, sizeof(version));
  fprintf(stderr, "test module: entry ran, DRAXEN_VERSION=%s, command line: %s\n", version,
          GetCommandLineA());
#ifdef MODULE_VISTA
  fprintf(stderr, "test module: uptime read (%d)\n", GetTickCount64() > 0 ? 1 : 0);
#endif
#ifdef MODULE_DEP
  fprintf(stderr, "test module: dependency answered %d\n", QuorvinCheckDepValue());
#endif
#ifdef MODULE_CRASH
  // Volatile on both sides, so that the compiler can neither drop the write nor prove it
  // undefined.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
#endif
#ifdef MODULE_FLOOD
  // Standard error first: standard output is meant to meet the run's file-size limit, which
  // stops the process.
  fflush(stderr);
  memset(block, 'e', sizeof(block));
  block[sizeof(block) - 1] = '\n';
  LinuxWrite(2, block, sizeof(block));
  memset(block, 'o', sizeof(block));
  for (int i = 0; i < 40; ++i) {
    block[sizeof(block) - 1] = i % 2 ? '\n' : 'o';
    LinuxWrite(1, block, sizeof(block));
  }
#endif
#ifdef MODULE_HANG
  fflush(stderr);
  Sleep(INFINITE);
#endif
  return 3;
}

extern "C" __declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded() {
  fprintf(stderr, "test module: relaunch export ran\n");
}

#ifdef MODULE_DLLMAIN_FALSE
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) fprintf(stderr, "test module: DllMain refuses the load\n");
  return reason != DLL_PROCESS_ATTACH;
}
#endif
