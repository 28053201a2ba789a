// AtExitManager: order, nesting, misuse without a manager, and the life of bound states.
#include "base/at_exit.h"

#include <stdlib.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/win/scoped_handle.h"
#include "tests/failed_check.h"

// Live heap blocks of the whole program, so that a test can see the at-exit manager's
// bound states being allocated and freed.
namespace {
std::atomic<long> g_live_blocks{0};
std::atomic<long> g_allocations{0};

void* CountedAlloc(size_t size) {
  void* block = malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  ++g_live_blocks;
  ++g_allocations;
  return block;
}

void CountedFree(void* block) {
  if (!block) return;
  --g_live_blocks;
  free(block);
}
}  // namespace

void* operator new(size_t size) { return CountedAlloc(size); }
void* operator new[](size_t size) { return CountedAlloc(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, size_t) noexcept { CountedFree(block); }

namespace {

using base::AtExitManager;

// Callbacks append their name to a log; the param is the name.
std::vector<std::string>* g_log = nullptr;

void Append(void* name) { g_log->push_back(static_cast<const char*>(name)); }

void* Name(const char* name) { return const_cast<char*>(name); }

class AtExitTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log_; }
  void TearDown() override { g_log = nullptr; }

  std::vector<std::string> log_;
};

TEST_F(AtExitTest, CallbacksRunLastRegisteredFirstExactlyOnce) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, Name("A"));
    AtExitManager::RegisterCallback(&Append, Name("B"));
    AtExitManager::RegisterCallback(&Append, Name("C"));
    EXPECT_TRUE(log_.empty());
  }
  EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), log_);
}

TEST_F(AtExitTest, ProcessCallbacksNowLeavesNothingForTheDestructor) {
  {
    AtExitManager manager;
    AtExitManager::ProcessCallbacksNow();  // Empty stack: nothing happens.
    EXPECT_TRUE(log_.empty());
    AtExitManager::RegisterCallback(&Append, Name("A"));
    AtExitManager::RegisterCallback(&Append, Name("B"));
    AtExitManager::ProcessCallbacksNow();
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), log_);
    AtExitManager::RegisterCallback(&Append, Name("C"));
  }
  EXPECT_EQ((std::vector<std::string>{"B", "A", "C"}), log_);
}

TEST_F(AtExitTest, NestedManagerHidesTheOuterOneUntilDestroyed) {
  if (base::DebugChecksOn()) {
    // The process has one manager: a second one breaks the constructor's check.
    EXPECT_CHECK_FAILS(
        {
          AtExitManager outer;
          AtExitManager inner;
        },
        "!g_top_manager");
    return;
  }
  {
    AtExitManager outer;
    AtExitManager::RegisterCallback(&Append, Name("outer 1"));
    {
      AtExitManager inner;
      AtExitManager::RegisterCallback(&Append, Name("inner"));
    }
    EXPECT_EQ((std::vector<std::string>{"inner"}), log_);
    AtExitManager::RegisterCallback(&Append, Name("outer 2"));
  }
  EXPECT_EQ((std::vector<std::string>{"inner", "outer 2", "outer 1"}), log_);
}

TEST_F(AtExitTest, WithoutManagerRegistrationIsDroppedAndFreedAtOnce) {
  if (base::DebugChecksOn()) {
    EXPECT_CHECK_FAILS(AtExitManager::RegisterCallback(&Append, Name("dropped")),
                       "false. Tried to RegisterCallback without an AtExitManager");
    EXPECT_CHECK_FAILS(AtExitManager::ProcessCallbacksNow(),
                       "false. Tried to ProcessCallbacksNow without an AtExitManager");
    return;
  }
  const long live_before = g_live_blocks.load();
  const long allocations_before = g_allocations.load();
  AtExitManager::RegisterCallback(&Append, Name("dropped"));
  EXPECT_LT(allocations_before, g_allocations.load());  // A bound state was made ...
  EXPECT_EQ(live_before, g_live_blocks.load());         // ... and is gone already.
  AtExitManager::ProcessCallbacksNow();                 // No manager: nothing to run.
  { AtExitManager later; }
  EXPECT_TRUE(log_.empty());
}

// Records the live block count while the callback runs.
long g_live_during_callback = 0;
void NoteLiveBlocks(void*) { g_live_during_callback = g_live_blocks.load(); }

TEST_F(AtExitTest, BoundStateIsDeletedOnceAfterItsCallbackReturned) {
  AtExitManager manager;
  AtExitManager::RegisterCallback(&NoteLiveBlocks, nullptr);
  const long live_registered = g_live_blocks.load();
  g_live_during_callback = -1;
  AtExitManager::ProcessCallbacksNow();
  // Still alive while the callback ran; exactly one block (the state) freed afterwards.
  // The stack's own storage stays allocated until the manager goes.
  EXPECT_EQ(live_registered, g_live_during_callback);
  EXPECT_EQ(live_registered - 1, g_live_blocks.load());
}

// Registers "inner" from inside a running callback.
void RegisterFromCallback(void*) {
  g_log->push_back("outer");
  AtExitManager::RegisterCallback(&Append, Name("inner"));
}

TEST_F(AtExitTest, CallbackRegisteredWhileRunningRunsNextOnce) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, Name("first"));
    AtExitManager::RegisterCallback(&RegisterFromCallback, nullptr);
  }
  EXPECT_EQ((std::vector<std::string>{"outer", "inner", "first"}), log_);
}

// Processes the stack from inside a running callback, the first time only.
void ProcessFromCallback(void*) {
  g_log->push_back("processing");
  if (g_log->size() == 1) AtExitManager::ProcessCallbacksNow();
}

// Outside what callers may do, but it must not crash: the inner processing empties the
// stack, and the outer one then has no element left to remove.
TEST_F(AtExitTest, CallbackProcessingTheStackItselfDoesNotBreakIt) {
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, Name("first"));
    AtExitManager::RegisterCallback(&ProcessFromCallback, nullptr);
  }
  EXPECT_EQ((std::vector<std::string>{"processing", "processing", "first"}), log_);
}

TEST_F(AtExitTest, OutOfOrderDestructionRunsTheTopAndRestoresThePreviousTop) {
  if (base::DebugChecksOn()) {
    GTEST_SKIP() << "a second manager breaks the constructor's check, which "
                    "NestedManagerHidesTheOuterOneUntilDestroyed expects";
  }
  AtExitManager* first = new AtExitManager;
  AtExitManager::RegisterCallback(&Append, Name("first"));
  AtExitManager* second = new AtExitManager;
  AtExitManager::RegisterCallback(&Append, Name("second"));
  // Not the top: the top's callbacks run and the first manager's previous top (none)
  // becomes the top; its own callback is discarded unrun.
  delete first;
  EXPECT_EQ((std::vector<std::string>{"second"}), log_);
  const long live_before = g_live_blocks.load();
  AtExitManager::RegisterCallback(&Append, Name("dropped"));
  EXPECT_EQ(live_before, g_live_blocks.load());
  // No top manager now: the second manager goes without running anything.
  delete second;
  EXPECT_EQ((std::vector<std::string>{"second"}), log_);
  // And the process can start over.
  {
    AtExitManager again;
    AtExitManager::RegisterCallback(&Append, Name("again"));
  }
  EXPECT_EQ((std::vector<std::string>{"second", "again"}), log_);
}

// A registration from another thread while callbacks run waits for the whole run.
struct LateRegistration {
  base::win::ScopedHandle about_to_register;
  base::win::ScopedHandle thread;
  std::vector<std::string> order;  // Guarded by the sequence the test forces.
  base::Lock order_lock;
};
LateRegistration* g_late = nullptr;

void AppendLate(void* name) {
  base::AutoLock hold(g_late->order_lock);
  g_late->order.push_back(static_cast<const char*>(name));
}

DWORD WINAPI RegisterLate(void*) {
  ::SetEvent(g_late->about_to_register.get());
  AtExitManager::RegisterCallback(&AppendLate, Name("late callback ran"));
  AppendLate(Name("registered"));
  return 0;
}

void StartLateRegistration(void*) {
  g_late->thread.reset(::CreateThread(nullptr, 0, &RegisterLate, nullptr, 0, nullptr));
  ::WaitForSingleObject(g_late->about_to_register.get(), INFINITE);
  ::Sleep(200);  // Long enough for the thread to block on the manager's lock.
  AppendLate(Name("callbacks done"));
}

TEST_F(AtExitTest, LateRegistrationWaitsAndIsDiscardedWithTheStack) {
  LateRegistration late;
  late.about_to_register.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_late = &late;
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&StartLateRegistration, nullptr);
  }
  ASSERT_TRUE(late.thread.is_valid());
  ::WaitForSingleObject(late.thread.get(), INFINITE);
  g_late = nullptr;
  EXPECT_EQ((std::vector<std::string>{"callbacks done", "registered"}), late.order);
}

}  // namespace
