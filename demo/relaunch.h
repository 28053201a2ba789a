// The application side of an update, for a main module of Quorvin.exe: which version this
// process runs, and the restart into a version that an installer put in place meanwhile
// (the module's export RelaunchQuorvinWithNewCommandLineIfNeeded, defined in relaunch.cc).
#ifndef DEMO_RELAUNCH_H_
#define DEMO_RELAUNCH_H_

#include <string>

namespace demo {

// Call first in AVQuorvin: notes the version this process runs, before an installer can
// change the registry. Returns it (empty when none is known).
std::wstring RememberRunningVersion();

// The version Quorvin.exe would load if started now from this install, as the registry says:
// "opv" (a pin) before "pv" in a versioned install, "pv" in a flat one. Empty when none.
std::wstring InstalledVersion();

}  // namespace demo

#endif  // DEMO_RELAUNCH_H_
