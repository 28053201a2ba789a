// LazyInstance: one construction when real threads race, destruction by the at-exit
// manager, and a new instance after that.
#include "base/lazy_instance.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/at_exit.h"
#include "tests/test_support.h"

namespace {

// Counts its constructions and destructions; slow to build, to widen the race.
struct Counted {
  static std::atomic<int> constructions;
  static std::atomic<int> destructions;
  Counted() {
    ++constructions;
    ::Sleep(50);
    value = 42;
  }
  ~Counted() { ++destructions; }
  double aligned_member = 0;  // Gives the type an alignment of 8.
  int value = 0;
};
std::atomic<int> Counted::constructions{0};
std::atomic<int> Counted::destructions{0};

base::LazyInstance<Counted> g_racy;

constexpr int kThreads = 8;

TEST(LazyInstanceTest, RacingThreadsShareOneInstanceDestroyedAtExitAndRebuiltAfter) {
  Counted::constructions = 0;
  Counted::destructions = 0;
  Counted* seen[kThreads] = {};
  int seen_value[kThreads] = {};
  Counted* first = nullptr;
  {
    base::AtExitManager manager;
    EXPECT_FALSE(g_racy.IsCreated());
    ASSERT_TRUE(test::RaceThreads(kThreads, [&](int index) {
      Counted* instance = g_racy.Get();
      seen[index] = instance;
      seen_value[index] = instance->value;  // Fully built when published.
    }));

    first = seen[0];
    ASSERT_NE(nullptr, first);
    for (int i = 0; i < kThreads; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(first, seen[i]);
      EXPECT_EQ(42, seen_value[i]);
    }
    EXPECT_EQ(1, Counted::constructions.load());
    EXPECT_TRUE(g_racy.IsCreated());
    EXPECT_EQ(first, g_racy.Get());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) % alignof(Counted));
    EXPECT_EQ(0, Counted::destructions.load());
  }
  // One exit callback was registered: one destruction, and the state is back to 0.
  EXPECT_EQ(1, Counted::destructions.load());
  EXPECT_FALSE(g_racy.IsCreated());

  {
    base::AtExitManager manager;
    Counted* again = g_racy.Get();
    EXPECT_EQ(2, Counted::constructions.load());
    EXPECT_EQ(first, again);  // The same storage, built anew.
    EXPECT_EQ(42, again->value);
  }
  EXPECT_EQ(2, Counted::destructions.load());
  EXPECT_FALSE(g_racy.IsCreated());
}

struct Plain {
  int value = 7;
};
base::LazyInstance<Plain> g_plain;

TEST(LazyInstanceTest, AfterProcessCallbacksNowTheNextGetRegistersAgain) {
  base::AtExitManager manager;
  Plain* instance = g_plain.Get();
  EXPECT_EQ(7, instance->value);
  instance->value = 8;
  base::AtExitManager::ProcessCallbacksNow();
  EXPECT_FALSE(g_plain.IsCreated());
  EXPECT_EQ(7, g_plain.Get()->value);
  EXPECT_TRUE(g_plain.IsCreated());
  base::AtExitManager::ProcessCallbacksNow();
  EXPECT_FALSE(g_plain.IsCreated());
}

}  // namespace
