// EXPECT_CHECK_FAILS: for a statement that breaks a debug check on purpose.
//
// Some tests feed the library a caller's mistake and check its documented answer, which is
// what runs where debug checks are off. In the checked test tree the same statement must end
// the process with the failed check's record instead; a death test runs it in a child:
//
//   if (base::DebugChecksOn()) {
//     EXPECT_CHECK_FAILS((void)key.ReadValue(L"pv", nullptr), "out_value");
//     return;
//   }
//
// pattern is what follows "Check failed: ", in GoogleTest's simple regular expressions on
// Windows (no groups or alternatives: write "." for a parenthesis).
#ifndef TESTS_FAILED_CHECK_H_
#define TESTS_FAILED_CHECK_H_

#include <gtest/gtest.h>

#include "base/log_settings.h"

#define EXPECT_CHECK_FAILS(statement, pattern)                                    \
  EXPECT_EXIT(statement, ::testing::ExitedWithCode(::base::kFailedCheckExitCode), \
              "Check failed: " pattern)

#endif  // TESTS_FAILED_CHECK_H_
