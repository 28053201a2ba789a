// dep.dll: a dependency of one main-module variant, placed only beside that module, so that
// loading the module shows where the launcher lets the system look for its dependencies.
#include "base/win/windows_includes.h"

extern "C" __declspec(dllexport) int QuorvinTestDepValue(void) { return 42; }
