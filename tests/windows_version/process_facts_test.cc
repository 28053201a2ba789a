// SystemVersionInfo in a fresh process: threads racing on the first Instance() call, and the
// native architecture and WOW64 state of the prefix the program runs in.
//   process_facts_test --expect=x86     32-bit Windows: ARCH_X86, WOW64_OFF
//   process_facts_test --expect=wow64   64-bit Windows: ARCH_X64, WOW64_ON
// Nothing may call SystemVersionInfo::Instance() before the race, which is the first test.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "base/win/windows_version.h"
#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace {

using base::win::SystemVersionInfo;

bool g_expect_wow64 = false;

TEST(ProcessFactsTest, ThreadsRacingOnTheFirstInstanceShareOneRecord) {
  const int kThreads = 16;
  std::vector<SystemVersionInfo*> seen(kThreads, nullptr);
  ASSERT_TRUE(test::RaceThreads(
      kThreads, [&seen](int index) { seen[index] = SystemVersionInfo::Instance(); }));

  SystemVersionInfo* published = SystemVersionInfo::Instance();
  ASSERT_NE(nullptr, published);
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(testing::Message() << "thread " << i);
    EXPECT_EQ(published, seen[i]);
  }
}

TEST(ProcessFactsTest, ArchitectureAndWow64StateAreThoseOfTheSystem) {
  SystemVersionInfo* info = SystemVersionInfo::Instance();
  if (g_expect_wow64) {
    // A 32-bit process on 64-bit Windows sees the native architecture, not the emulated one.
    EXPECT_EQ(base::win::ARCH_X64, info->architecture());
    EXPECT_EQ(base::win::WOW64_ON, info->wow64_state());
  } else {
    EXPECT_EQ(base::win::ARCH_X86, info->architecture());
    EXPECT_EQ(base::win::WOW64_OFF, info->wow64_state());
  }
  EXPECT_GE(info->processors(), 1);
  EXPECT_EQ(65536u, info->allocation_granularity());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool expectation_given = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--expect=wow64") == 0 || strcmp(argv[i], "--expect=x86") == 0) {
      g_expect_wow64 = strcmp(argv[i], "--expect=wow64") == 0;
      expectation_given = true;
    }
  }
  if (!expectation_given) {
    fprintf(stderr, "usage: process_facts_test --expect=x86|--expect=wow64\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
