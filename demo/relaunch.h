// The application side of an update, for a main module of Quorvin.exe: which version this
// process runs, and the restart into a version that an installer put in place meanwhile
// (the module's export RelaunchQuorvinWithNewCommandLineIfNeeded, defined in relaunch.cc).
// Plain Windows calls and no C++ library, so that a module built with either mingw thread
// model still loads on Windows XP.
#ifndef DEMO_RELAUNCH_H_
#define DEMO_RELAUNCH_H_

#include <windows.h>

namespace demo {

// The most units a version text has here (the launcher reads at most 127 of them).
constexpr DWORD kVersionUnits = 128;

// Call first in AVQuorvin: notes the version this process runs, before an installer can
// change the registry. Returns it (empty text when none is known).
const wchar_t* RememberRunningVersion();

// The version Quorvin.exe would load if started now from this install, as the registry says:
// "opv" (a pin) before "pv" in a versioned install, "pv" in a flat one. False when none.
bool InstalledVersion(wchar_t (&version)[kVersionUnits]);

}  // namespace demo

#endif  // DEMO_RELAUNCH_H_
