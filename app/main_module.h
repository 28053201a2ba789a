/* The two exports of the application's main module, "Framework.dll", that Quorvin.exe calls.
 *
 * Where Quorvin.exe looks for the module, what it sets before calling it and where it logs
 * are described once, in the integrator's note INTEGRATION.txt that the release packs beside
 * this header. Both functions use the default C calling convention (the caller removes the
 * argument) and are exported undecorated.
 *
 * A main module defines QUORVIN_MAIN_MODULE_IMPLEMENTATION before including this header, so
 * that the declarations below export its definitions.
 */
#ifndef APP_MAIN_MODULE_H_
#define APP_MAIN_MODULE_H_

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The application runs inside this call; instance is Quorvin.exe's instance handle.
 * Quorvin.exe's exit code is 0 whatever this returns. */
typedef int (*AVQuorvinFunction)(HINSTANCE instance);
/* Optional. Called once after AVQuorvin has returned (also when AVQuorvin is missing). */
typedef void (*RelaunchQuorvinFunction)(void);

#define QUORVIN_ENTRY_EXPORT "AVQuorvin"
#define QUORVIN_RELAUNCH_EXPORT "RelaunchQuorvinWithNewCommandLineIfNeeded"

#ifdef QUORVIN_MAIN_MODULE_IMPLEMENTATION
__declspec(dllexport) int AVQuorvin(HINSTANCE instance);
__declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* APP_MAIN_MODULE_H_ */
