// Lock: mutual exclusion between real threads, and re-entry by the holder.
#include "base/lock.h"

#include <gtest/gtest.h>

namespace {

struct Shared {
  base::Lock lock;
  long counter = 0;
  HANDLE start = nullptr;
};

DWORD WINAPI AddMany(void* param) {
  Shared* shared = static_cast<Shared*>(param);
  ::WaitForSingleObject(shared->start, INFINITE);
  for (int i = 0; i < 100000; ++i) {
    base::AutoLock hold(shared->lock);
    // A read-modify-write that loses updates unless the lock excludes the other threads.
    long value = shared->counter;
    if ((i & 1023) == 0) ::Sleep(0);
    shared->counter = value + 1;
  }
  return 0;
}

TEST(LockTest, ExcludesOtherThreads) {
  Shared shared;
  shared.start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[4];
  for (HANDLE& thread : threads) thread = ::CreateThread(nullptr, 0, &AddMany, &shared, 0, nullptr);
  ::SetEvent(shared.start);
  ::WaitForMultipleObjects(4, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) ::CloseHandle(thread);
  ::CloseHandle(shared.start);
  EXPECT_EQ(400000, shared.counter);
}

DWORD WINAPI TakeAndReturnSeven(void* param) {
  base::AutoLock hold(*static_cast<base::Lock*>(param));
  return 7;
}

TEST(LockTest, HolderCanEnterAgain) {
  base::Lock lock;
  lock.Enter();
  lock.Enter();
  lock.Leave();
  lock.Leave();
  // Still usable: another thread can take it now.
  HANDLE thread = ::CreateThread(nullptr, 0, &TakeAndReturnSeven, &lock, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread, 10000));
  DWORD code = 0;
  ::GetExitCodeThread(thread, &code);
  ::CloseHandle(thread);
  EXPECT_EQ(7u, code);
}

}  // namespace
