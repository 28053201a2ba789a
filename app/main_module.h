/* The contract between Quorvin.exe and the application's main module, "Framework.dll".
 *
 * Quorvin.exe loads Framework.dll from its own directory, or from the sub-directory named
 * after the installed version, sets DRAXEN_VERSION to that version (empty text when the module
 * sat beside the executable), calls AVQuorvin and, after it returns, calls
 * RelaunchQuorvinWithNewCommandLineIfNeeded when the module exports it. Both functions use the
 * default C calling convention (the caller removes the argument) and are exported undecorated.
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
