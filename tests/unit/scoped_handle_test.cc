// The scoped-handle owner: its vocabulary (get, reset, release, receive, moves) on a counting
// kind, and each real kind closing its handle while the caller's last error survives.
#include "base/win/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/win/scoped_co_mem.h"
#include "tests/test_support.h"

namespace {

// A kind whose handles are small integers, "none" being 0; closes are recorded.
std::vector<int> g_closed;
struct CountingTraits {
  typedef int Handle;
  static int Null() { return 0; }
  static void Close(int handle) { g_closed.push_back(handle); }
};
typedef base::win::GenericScopedHandle<CountingTraits> CountingHandle;

class ScopedHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_closed.clear(); }
};

TEST_F(ScopedHandleTest, DestructorClosesWhatIsHeldOnce) {
  { CountingHandle none; }
  EXPECT_TRUE(g_closed.empty());
  {
    CountingHandle held(7);
    EXPECT_TRUE(held.is_valid());
    EXPECT_EQ(7, held.get());
  }
  EXPECT_EQ(std::vector<int>({7}), g_closed);
}

TEST_F(ScopedHandleTest, ResetClosesTheOldAndHoldsTheNew) {
  CountingHandle handle(1);
  handle.reset(2);
  EXPECT_EQ(std::vector<int>({1}), g_closed);
  EXPECT_EQ(2, handle.get());
  handle.reset();
  EXPECT_EQ(std::vector<int>({1, 2}), g_closed);
  EXPECT_FALSE(handle.is_valid());
  handle.reset();  // Nothing held: nothing closed.
  EXPECT_EQ(2u, g_closed.size());
}

TEST_F(ScopedHandleTest, ReleaseGivesUpWithoutClosing) {
  int released = 0;
  {
    CountingHandle handle(5);
    released = handle.release();
    EXPECT_FALSE(handle.is_valid());
  }
  EXPECT_EQ(5, released);
  EXPECT_TRUE(g_closed.empty());
}

TEST_F(ScopedHandleTest, ReceiveEmptiesTheOwnerFirst) {
  CountingHandle handle(3);
  int* slot = handle.receive();
  EXPECT_EQ(std::vector<int>({3}), g_closed);
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(0, *slot);
  *slot = 4;  // As an API would store its result.
  EXPECT_EQ(4, handle.get());
  handle.reset();
  EXPECT_EQ(std::vector<int>({3, 4}), g_closed);
}

TEST_F(ScopedHandleTest, MovesTransferOwnership) {
  CountingHandle first(8);
  CountingHandle second(std::move(first));
  EXPECT_FALSE(first.is_valid());
  EXPECT_EQ(8, second.get());
  CountingHandle third(9);
  third = std::move(second);  // 9 is closed, 8 moves over.
  EXPECT_EQ(std::vector<int>({9}), g_closed);
  EXPECT_EQ(8, third.get());
  CountingHandle& alias = third;
  third = std::move(alias);  // Moving onto itself keeps the handle.
  EXPECT_EQ(8, third.get());
  EXPECT_EQ(1u, g_closed.size());
}

// Each real kind: "none" is the value its API reports failure with, and closing keeps the
// caller's last error.
TEST(ScopedHandleKindsTest, NoneIsTheFailureValueOfEachKind) {
  EXPECT_EQ(nullptr, base::win::ScopedHandle().get());
  EXPECT_EQ(INVALID_HANDLE_VALUE, base::win::ScopedFileHandle().get());
  EXPECT_EQ(INVALID_HANDLE_VALUE, base::win::ScopedFindHandle().get());
  EXPECT_EQ(nullptr, base::win::ScopedRegKey().get());
  EXPECT_EQ(nullptr, base::win::ScopedLibrary().get());
  EXPECT_EQ(nullptr, base::win::ScopedCoMem<wchar_t>().get());
  // CreateFileW never returns a null handle; one is refused all the same, as not valid.
  EXPECT_FALSE(base::win::ScopedFileHandle(nullptr).is_valid());
  base::win::ScopedFileHandle(nullptr).reset();
}

TEST(ScopedHandleKindsTest, FailedCloseKeepsTheLastError) {
  // CloseHandle on a value that names nothing fails and sets ERROR_INVALID_HANDLE; the
  // caller's error must survive it.
  base::win::ScopedHandle bogus(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF4)));
  ::SetLastError(4242);
  bogus.reset();
  EXPECT_EQ(4242u, ::GetLastError());
  EXPECT_FALSE(bogus.is_valid());
}

TEST(ScopedHandleKindsTest, KernelHandleIsClosed) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, raw);
  {
    base::win::ScopedHandle event(raw);
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(event.get(), &flags));
    ::SetLastError(4243);
  }
  EXPECT_EQ(4243u, ::GetLastError());
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(raw, &flags));
}

TEST(ScopedHandleKindsTest, FileHandleIsClosed) {
  test::ScopedTempDir dir;
  const std::wstring path = dir.Child(L"exclusive");
  auto open_exclusive = [&path] {
    return base::win::ScopedFileHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  base::win::ScopedFileHandle file = open_exclusive();
  ASSERT_TRUE(file.is_valid());
  // Shared with nobody: a second open fails while the first is held.
  EXPECT_FALSE(open_exclusive().is_valid());
  ::SetLastError(4244);
  file.reset();
  EXPECT_EQ(4244u, ::GetLastError());
  EXPECT_TRUE(open_exclusive().is_valid());
}

TEST(ScopedHandleKindsTest, FindHandleIsClosedKeepingTheLastError) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.Child(L"one"), "1"));
  WIN32_FIND_DATAW data;
  base::win::ScopedFindHandle find(::FindFirstFileW(dir.Child(L"*").c_str(), &data));
  ASSERT_TRUE(find.is_valid());
  ::SetLastError(4245);
  find.reset();
  EXPECT_EQ(4245u, ::GetLastError());
  EXPECT_FALSE(find.is_valid());
  // A failed search hands back "none", which the owner never closes.
  base::win::ScopedFindHandle missing(::FindFirstFileW(dir.Child(L"none*").c_str(), &data));
  EXPECT_FALSE(missing.is_valid());
}

TEST(ScopedHandleKindsTest, RegistryKeyIsClosed) {
  const wchar_t kKey[] = L"Software\\QuorvinTest\\ScopedRegKey";
  HKEY raw = nullptr;
  {
    base::win::ScopedRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, key.receive(), nullptr));
    raw = key.get();
    EXPECT_EQ(ERROR_SUCCESS,
              ::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr));
    ::SetLastError(4246);
  }
  EXPECT_EQ(4246u, ::GetLastError());
  EXPECT_EQ(ERROR_INVALID_HANDLE,
            ::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr));
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
}

TEST(ScopedHandleKindsTest, LibraryIsFreedKeepingTheLastError) {
  // Wine keeps its own system DLLs mapped after the last FreeLibrary, so whether the module
  // went cannot be seen from here; the counting kind above shows that it is closed once.
  const wchar_t kLibrary[] = L"version.dll";
  base::win::ScopedLibrary library(::LoadLibraryW(kLibrary));
  ASSERT_TRUE(library.is_valid());
  EXPECT_EQ(library.get(), ::GetModuleHandleW(kLibrary));
  ::SetLastError(4247);
  library.reset();
  EXPECT_EQ(4247u, ::GetLastError());
  EXPECT_FALSE(library.is_valid());
}

TEST(ScopedHandleKindsTest, CoMemIsFreedKeepingTheLastError) {
  base::win::ScopedCoMem<wchar_t> mem;
  *mem.receive() = static_cast<wchar_t*>(::CoTaskMemAlloc(16));
  ASSERT_NE(nullptr, mem.get());
  ::SetLastError(4248);
  mem.reset();
  EXPECT_EQ(4248u, ::GetLastError());
  EXPECT_EQ(nullptr, mem.get());
}

}  // namespace
