// dep.dll: a dependency of one main-module variant, placed beside that module, so that
// loading the module shows where the launcher lets the system look for its dependencies. The
// decoy build (QUORVIN_TEST_DEP_VALUE 13) lies beside the executable under the same name.
#include "base/win/windows_includes.h"

#ifndef QUORVIN_TEST_DEP_VALUE
#define QUORVIN_TEST_DEP_VALUE 42
#endif

extern "C" __declspec(dllexport) int QuorvinTestDepValue(void) { return QUORVIN_TEST_DEP_VALUE; }
