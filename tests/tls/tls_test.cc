// Slot destructors at thread exit, on real threads ended by the system loader's TLS
// callback, and the callback's entry in this program's TLS directory.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/threading/thread_local_storage_win.h"
#include "base/win/scoped_handle.h"
#include "tests/failed_check.h"
#include "tests/tls/tls_slots.h"

namespace {

// What the destructors did, in order. Written by the exiting thread only; read after the
// thread has been joined.
std::vector<std::string>* g_events = nullptr;

void Record(const std::string& event) { g_events->push_back(event); }

// Runs body on a new thread and waits until the thread has ended, destructors included.
template <typename Body>
void RunOnThread(Body body) {
  struct Start {
    static DWORD WINAPI Run(void* param) {
      (*static_cast<Body*>(param))();
      return 0;
    }
  };
  base::win::ScopedHandle thread(::CreateThread(nullptr, 0, &Start::Run, &body, 0, nullptr));
  ASSERT_TRUE(thread.is_valid());
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 60000));
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events = &events_; }
  void TearDown() override { g_events = nullptr; }

  std::vector<std::string> events_;
};

// Destructors that name their value; values are string literals.
void NameValue(void* value) { Record(static_cast<const char*>(value)); }

TEST_F(TlsTest, TlsDirectoryListsTheExitCallback) {
  auto* image = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  ASSERT_NE(0u, entry.VirtualAddress);
  auto* directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY32*>(image + entry.VirtualAddress);
  // AddressOfCallBacks is an address in the loaded image, null-terminated.
  auto* callbacks = reinterpret_cast<PIMAGE_TLS_CALLBACK*>(directory->AddressOfCallBacks);
  ASSERT_NE(nullptr, callbacks);
  int found = 0;
  for (; *callbacks; ++callbacks) {
    if (*callbacks == &base::TlsExitCallback) ++found;
  }
  EXPECT_EQ(1, found);
}

TEST_F(TlsTest, ThreadWithoutTableRunsNothing) {
  const int slot = test::AllocateSlot(&NameValue);
  ASSERT_NE(0, slot);
  bool had_table = true;
  RunOnThread([&] { had_table = test::ThreadHasSlotTable(); });
  EXPECT_FALSE(had_table);
  EXPECT_TRUE(events_.empty());
}

TEST_F(TlsTest, DestructorsRunHighestSlotFirstOnceEach) {
  const int first = test::AllocateSlot(&NameValue);
  const int second = test::AllocateSlot(&NameValue);
  const int third = test::AllocateSlot(&NameValue);
  ASSERT_TRUE(first && second && third);
  bool table_kept = true;
  RunOnThread([&] {
    test::SetSlotValue(first, const_cast<char*>("1"));
    test::SetSlotValue(second, const_cast<char*>("2"));
    test::SetSlotValue(third, const_cast<char*>("3"));
    table_kept = test::ThreadHasSlotTable();
  });
  EXPECT_TRUE(table_kept);
  EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), events_);
}

TEST_F(TlsTest, SlotWithoutDestructorIsSkipped) {
  const int low = test::AllocateSlot(&NameValue);
  const int bare = test::AllocateSlot(nullptr);
  const int high = test::AllocateSlot(&NameValue);
  ASSERT_TRUE(low && bare && high);
  RunOnThread([&] {
    test::SetSlotValue(low, const_cast<char*>("low"));
    test::SetSlotValue(bare, const_cast<char*>("bare"));
    test::SetSlotValue(high, const_cast<char*>("high"));
  });
  EXPECT_EQ((std::vector<std::string>{"high", "low"}), events_);
}

// A destructor that refills: "spawn" stores into a higher and a lower slot.
int g_spawn_low = 0;
int g_spawn_high = 0;

void Spawn(void* value) {
  Record(static_cast<const char*>(value));
  test::SetSlotValue(g_spawn_high, const_cast<char*>("high"));
  test::SetSlotValue(g_spawn_low, const_cast<char*>("low"));
}

TEST_F(TlsTest, RefilledLowerSlotSamePassHigherSlotNextPass) {
  g_spawn_low = test::AllocateSlot(&NameValue);
  const int middle = test::AllocateSlot(&Spawn);
  g_spawn_high = test::AllocateSlot(&NameValue);
  ASSERT_TRUE(g_spawn_low && middle && g_spawn_high);
  RunOnThread([&] { test::SetSlotValue(middle, const_cast<char*>("middle")); });
  // The walk goes downwards: the high slot was passed before "middle" filled it, so it can
  // only come after the low slot, in the next pass.
  EXPECT_EQ((std::vector<std::string>{"middle", "low", "high"}), events_);
}

// Refills its own slot every time it runs.
int g_endless_slot = 0;
int g_endless_calls = 0;

void RefillForever(void* value) {
  ++g_endless_calls;
  test::SetSlotValue(g_endless_slot, value);
}

TEST_F(TlsTest, EndlessRefillingStopsAfterMaxPasses) {
  g_endless_slot = test::AllocateSlot(&RefillForever);
  const int after = test::AllocateSlot(&NameValue);
  ASSERT_TRUE(g_endless_slot && after);
  g_endless_calls = 0;
  if (base::DebugChecksOn()) {
    // Giving up with a value still set is a failed check.
    EXPECT_CHECK_FAILS(
        RunOnThread([] { test::SetSlotValue(g_endless_slot, const_cast<char*>("again")); }),
        "false");
    return;
  }
  bool table_after_exit_pass = true;
  RunOnThread([&] {
    test::SetSlotValue(g_endless_slot, const_cast<char*>("again"));
    test::SetSlotValue(after, const_cast<char*>("once"));
  });
  EXPECT_EQ(base::MAX_DESTRUCTOR_PASSES, g_endless_calls);
  EXPECT_EQ((std::vector<std::string>{"once"}), events_);
  // The pass leaves the thread without a table: a store after it would start a new one.
  RunOnThread([&] {
    test::SetSlotValue(after, const_cast<char*>("x"));
    test::SetSlotValue(after, nullptr);
    base::RunSlotDestructors();
    table_after_exit_pass = test::ThreadHasSlotTable();
  });
  EXPECT_FALSE(table_after_exit_pass);
}

// The callback's reason filter. Wine does not call an executable's TLS callbacks with
// DLL_PROCESS_DETACH when the process ends, so that reason is delivered by hand here.
TEST_F(TlsTest, CallbackRunsDestructorsOnlyForDetachReasons) {
  const int slot = test::AllocateSlot(&NameValue);
  ASSERT_NE(0, slot);
  const struct {
    DWORD reason;
    bool runs;
  } cases[] = {
      {DLL_PROCESS_DETACH, true},
      {DLL_PROCESS_ATTACH, false},
      {DLL_THREAD_ATTACH, false},
      {DLL_THREAD_DETACH, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    events_.clear();
    bool ran = false;
    RunOnThread([&] {
      test::SetSlotValue(slot, const_cast<char*>("value"));
      base::TlsExitCallback(::GetModuleHandleW(nullptr), c.reason, nullptr);
      ran = !events_.empty();
      // Leave nothing for the real thread exit.
      if (!ran) test::SetSlotValue(slot, nullptr);
    });
    EXPECT_EQ(c.runs, ran);
    EXPECT_EQ(c.runs ? 1u : 0u, events_.size());
  }
}

}  // namespace
