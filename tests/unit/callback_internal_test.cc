// BoundState reference counting and BoundCallback copies, on one thread and across threads.
#include "base/callback_internal.h"

#include <gtest/gtest.h>

#include "base/win/windows_includes.h"

namespace {

using base::internal::BoundCallback;
using base::internal::BoundState;

// A bound state that reports its deletion and how often it was run.
class CountingState : public BoundState {
 public:
  explicit CountingState(int* deletions) : deletions_(deletions) {}
  static void Invoke(BoundState* state) { ++static_cast<CountingState*>(state)->runs; }
  int runs = 0;

 private:
  ~CountingState() override { ++*deletions_; }
  int* deletions_;
};

TEST(CallbackInternalTest, CopiesShareOneStateDeletedOnceByTheLastRelease) {
  int deletions = 0;
  CountingState* state = new CountingState(&deletions);
  {
    BoundCallback callback(state, &CountingState::Invoke);
    EXPECT_TRUE(state->HasOneRef());
    {
      BoundCallback copy = callback;
      EXPECT_FALSE(state->HasOneRef());
      BoundCallback assigned;
      EXPECT_TRUE(assigned.is_null());
      assigned = copy;
      copy.Run();
      assigned.Run();
      EXPECT_EQ(2, state->runs);
    }
    EXPECT_TRUE(state->HasOneRef());
    EXPECT_EQ(0, deletions);
    callback.Run();
    EXPECT_EQ(3, state->runs);
  }
  EXPECT_EQ(1, deletions);
}

TEST(CallbackInternalTest, MoveTransfersTheReferenceAndResetReleasesIt) {
  int deletions = 0;
  CountingState* state = new CountingState(&deletions);
  BoundCallback callback(state, &CountingState::Invoke);
  BoundCallback moved = std::move(callback);
  EXPECT_TRUE(state->HasOneRef());
  moved.Run();
  EXPECT_EQ(1, state->runs);
  moved.Reset();
  EXPECT_TRUE(moved.is_null());
  EXPECT_EQ(1, deletions);
}

TEST(CallbackInternalTest, StateWithOwnersIsWrappedAllTheSame) {
  int deletions = 0;
  CountingState* state = new CountingState(&deletions);
  state->AddRef();  // An owner outside any callback.
  {
    BoundCallback callback(state, &CountingState::Invoke);
    callback.Run();
    EXPECT_EQ(1, state->runs);
  }
  EXPECT_EQ(0, deletions);
  state->Release();
  EXPECT_EQ(1, deletions);
}

struct CopyRace {
  const BoundCallback* callback;
  HANDLE start;
};

DWORD WINAPI CopyAndDropMany(void* param) {
  CopyRace* race = static_cast<CopyRace*>(param);
  ::WaitForSingleObject(race->start, INFINITE);
  for (int i = 0; i < 100000; ++i) {
    BoundCallback copy = *race->callback;
    BoundCallback second = copy;
  }
  return 0;
}

TEST(CallbackInternalTest, CopiesOnManyThreadsKeepTheCountExact) {
  int deletions = 0;
  CountingState* state = new CountingState(&deletions);
  {
    BoundCallback callback(state, &CountingState::Invoke);
    CopyRace race = {&callback, ::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE threads[4];
    for (HANDLE& thread : threads)
      thread = ::CreateThread(nullptr, 0, &CopyAndDropMany, &race, 0, nullptr);
    ::SetEvent(race.start);
    ::WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) ::CloseHandle(thread);
    ::CloseHandle(race.start);
    // A lost update would have deleted the state early or left extra references.
    EXPECT_EQ(0, deletions);
    EXPECT_TRUE(state->HasOneRef());
  }
  EXPECT_EQ(1, deletions);
}

}  // namespace
