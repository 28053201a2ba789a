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

namespace {

using base::win::SystemVersionInfo;

bool g_expect_wow64 = false;

struct RaceSlot {
  HANDLE start;
  SystemVersionInfo* seen;
};

DWORD WINAPI RaceForInstance(void* parameter) {
  RaceSlot* slot = static_cast<RaceSlot*>(parameter);
  ::WaitForSingleObject(slot->start, INFINITE);
  slot->seen = SystemVersionInfo::Instance();
  return 0;
}

TEST(ProcessFactsTest, ThreadsRacingOnTheFirstInstanceShareOneRecord) {
  const int kThreads = 16;
  // Manual reset: one SetEvent releases every waiting thread together.
  HANDLE start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, start);
  std::vector<RaceSlot> slots(kThreads, RaceSlot{start, nullptr});
  std::vector<HANDLE> threads;
  for (RaceSlot& slot : slots) {
    HANDLE thread = ::CreateThread(nullptr, 0, RaceForInstance, &slot, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    threads.push_back(thread);
  }
  ::Sleep(50);  // Let every thread reach its wait.
  ASSERT_TRUE(::SetEvent(start));
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(static_cast<DWORD>(threads.size()),
                                                    threads.data(), TRUE, 30000));
  for (HANDLE thread : threads) ::CloseHandle(thread);
  ::CloseHandle(start);

  SystemVersionInfo* published = SystemVersionInfo::Instance();
  ASSERT_NE(nullptr, published);
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(testing::Message() << "thread " << i);
    EXPECT_EQ(published, slots[i].seen);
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
