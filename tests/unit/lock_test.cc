// Lock: mutual exclusion between real threads, and re-entry by the holder.
#include "base/lock.h"

#include <gtest/gtest.h>

#include "base/win/scoped_handle.h"
#include "tests/test_support.h"

namespace {

TEST(LockTest, ExcludesOtherThreads) {
  base::Lock lock;
  long counter = 0;
  ASSERT_TRUE(test::RaceThreads(4, [&](int) {
    for (int i = 0; i < 100000; ++i) {
      base::AutoLock hold(lock);
      // A read-modify-write that loses updates unless the lock excludes the other threads.
      long value = counter;
      if ((i & 1023) == 0) ::Sleep(0);
      counter = value + 1;
    }
  }));
  EXPECT_EQ(400000, counter);
}

DWORD WINAPI TakeAndReturnSeven(void* param) {
  base::AutoLock hold(*static_cast<base::Lock*>(param));
  return 7;
}

// The thread-safety analysis treats a Lock as not re-entrant, which is the rule our code
// keeps; this test is about the critical section underneath, which counts nested entries.
void EnterTwiceLeaveTwice(base::Lock& lock) NO_THREAD_SAFETY_ANALYSIS {
  lock.Enter();
  lock.Enter();
  lock.Leave();
  lock.Leave();
}

TEST(LockTest, HolderCanEnterAgain) {
  base::Lock lock;
  EnterTwiceLeaveTwice(lock);
  // Still usable: another thread can take it now.
  base::win::ScopedHandle thread(
      ::CreateThread(nullptr, 0, &TakeAndReturnSeven, &lock, 0, nullptr));
  ASSERT_TRUE(thread.is_valid());
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 10000));
  DWORD code = 0;
  ::GetExitCodeThread(thread.get(), &code);
  EXPECT_EQ(7u, code);
}

}  // namespace
