// BoundState reference counting and BoundCallback copies, on one thread and across threads.
#include "base/callback_internal.h"

#include <gtest/gtest.h>

#include "tests/failed_check.h"
#include "tests/test_support.h"

namespace {

using base::internal::BoundCallback;
using base::internal::BoundState;

// A bound state that reports its deletion and how often it was run.
class CountingState : public BoundState {
 public:
  // The state adds one to the counter that deletions_ points at when it is destroyed, so a test
  // can count deletions without touching freed memory.
  explicit CountingState(int* deletions) : deletions_(deletions) {}
  static void Invoke(BoundState* state) { ++static_cast<CountingState*>(state)->runs; }
  int runs = 0;

 private:
  ~CountingState() override { ++*deletions_; }
  int* deletions_;
};

// The constructor takes the first reference. The copy and the assignment each add one, and leaving
// the inner scope drops both, so one reference is left. The outer scope then drops the last, and
// the count of deletions goes from 0 to 1.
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
      // copy and assigned run the same state, so their runs add up: 1 + 1 = 2.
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
  // The move leaves callback null and adds no reference, so the count stays at one. Reset then
  // drops that only reference, which deletes the state at once.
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
  // The extra reference makes the count two before the state is wrapped. With that owner still
  // holding it, the callback's release cannot delete the state.
  state->AddRef();  // An owner outside any callback.
  if (base::DebugChecksOn()) {
    // A callback expects to be the state's first owner.
    EXPECT_CHECK_FAILS(BoundCallback(state, &CountingState::Invoke),
                       "!bind_state_.get.. .. bind_state_->HasOneRef..");
    // One Release deletes the state here, so the failed construction left no reference behind.
    state->Release();
    EXPECT_EQ(1, deletions);
    return;
  }
  {
    BoundCallback callback(state, &CountingState::Invoke);
    callback.Run();
    EXPECT_EQ(1, state->runs);
  }
  EXPECT_EQ(0, deletions);
  state->Release();
  EXPECT_EQ(1, deletions);
}

TEST(CallbackInternalTest, CopiesOnManyThreadsKeepTheCountExact) {
  int deletions = 0;
  CountingState* state = new CountingState(&deletions);
  {
    BoundCallback callback(state, &CountingState::Invoke);
    // Four threads each make 200000 copies, every one adding and then dropping a reference at the
    // same time as the others.
    ASSERT_TRUE(test::RaceThreads(4, [&callback](int) {
      for (int i = 0; i < 100000; ++i) {
        BoundCallback copy = callback;
        BoundCallback second = copy;
      }
    }));
    // A lost update would have deleted the state early or left extra references.
    EXPECT_EQ(0, deletions);
    EXPECT_TRUE(state->HasOneRef());
  }
  EXPECT_EQ(1, deletions);
}

}  // namespace
