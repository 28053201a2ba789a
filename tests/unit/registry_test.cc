// RegistryKey against the real registry, in a test key under HKCU deleted before and after.
#include "base/win/registry.h"

#include <string>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/failed_check.h"
#include "tests/test_support.h"

#include <shlwapi.h>

namespace {

using base::win::RegistryKey;

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[64];
    wsprintfW(path, L"Software\\QuorvinTest\\%lu", ::GetCurrentProcessId());
    key_path_ = path;
    ::SHDeleteKeyW(HKEY_CURRENT_USER, key_path_.c_str());
  }
  void TearDown() override {
    ::SHDeleteKeyW(HKEY_CURRENT_USER, key_path_.c_str());
    // Removes the parent too once no other test process uses it.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QuorvinTest");
  }

  bool KeyExists(const std::wstring& path) {
    base::win::ScopedRegKey key;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.receive()) ==
           ERROR_SUCCESS;
  }

  // Reads one value through a query-access key of the test key: the result code, then the
  // text on success, or the output left exactly as it was on failure.
  void ExpectRead(const wchar_t* name, LONG result, const std::wstring& expected) {
    SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(name));
    RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE);
    ASSERT_TRUE(key.Valid());
    std::wstring value = L"before";
    EXPECT_EQ(result, key.ReadValue(name, &value));
    EXPECT_EQ(result == ERROR_SUCCESS ? expected : L"before", value);
  }

  // Stores `units` UTF-16 units of data as they are, with no terminator added by us.
  // RegSetValueExW appends a NUL of its own when the unit after the data is NUL, so the
  // unit after them is made non-NUL to store exactly the counted data.
  ::testing::AssertionResult SetRawString(const wchar_t* name, DWORD type,
                                          const std::wstring& units) {
    RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_SET_VALUE);
    if (!key.Valid()) return ::testing::AssertionFailure() << "cannot create the test key";
    std::wstring data = units + L"#";
    LONG result =
        ::RegSetValueExW(key.Handle(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(units.size() * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS) return ::testing::AssertionFailure() << "error " << result;
    return ::testing::AssertionSuccess();
  }

  // A value with its terminating NUL, as programs usually store strings.
  ::testing::AssertionResult SetString(const wchar_t* name, DWORD type, const std::wstring& text) {
    return SetRawString(name, type, text + L'\0');
  }

  ::testing::AssertionResult SetBinary(const wchar_t* name, DWORD type, const void* data,
                                       DWORD bytes) {
    RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_SET_VALUE);
    LONG result =
        ::RegSetValueExW(key.Handle(), name, 0, type, static_cast<const BYTE*>(data), bytes);
    if (result != ERROR_SUCCESS) return ::testing::AssertionFailure() << "error " << result;
    return ::testing::AssertionSuccess();
  }

  std::wstring key_path_;
};

TEST_F(RegistryKeyTest, AccessDecidesBetweenOpeningAndCreating) {
  const struct {
    REGSAM access;
    bool creates;
  } kCases[] = {
      {KEY_QUERY_VALUE, false}, {KEY_READ, false},          {KEY_ENUMERATE_SUB_KEYS, false},
      {KEY_SET_VALUE, true},    {KEY_CREATE_SUB_KEY, true}, {KEY_QUERY_VALUE | KEY_SET_VALUE, true},
      {KEY_ALL_ACCESS, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, key_path_.c_str());
    RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), c.access);
    EXPECT_EQ(c.creates, key.Valid());
    EXPECT_EQ(c.creates, KeyExists(key_path_));
  }
}

TEST_F(RegistryKeyTest, QueryAccessOpensAnExistingKey) {
  ASSERT_TRUE(SetString(L"pv", REG_SZ, L"1.2.3.4"));
  RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE);
  ASSERT_TRUE(key.Valid());
  std::wstring value;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(L"pv", &value));
  EXPECT_EQ(L"1.2.3.4", value);
}

TEST_F(RegistryKeyTest, CreateReportsTheDisposition) {
  RegistryKey key;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            key.Create(HKEY_CURRENT_USER, key_path_.c_str(), &disposition, KEY_QUERY_VALUE));
  EXPECT_TRUE(key.Valid());
  EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
  ASSERT_EQ(ERROR_SUCCESS,
            key.Create(HKEY_CURRENT_USER, key_path_.c_str(), &disposition, KEY_QUERY_VALUE));
  EXPECT_TRUE(key.Valid());
  EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
}

TEST_F(RegistryKeyTest, OpenAndClose) {
  RegistryKey key;
  EXPECT_FALSE(key.Valid());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE));
  EXPECT_FALSE(key.Valid());

  ASSERT_TRUE(SetString(L"pv", REG_SZ, L"x"));
  EXPECT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE));
  EXPECT_TRUE(key.Valid());
  key.Close();
  EXPECT_FALSE(key.Valid());
  key.Close();  // Closing a closed key does nothing.
  EXPECT_FALSE(key.Valid());
}

TEST_F(RegistryKeyTest, NullRootLeavesTheKeyClosed) {
  RegistryKey key(nullptr, nullptr, KEY_QUERY_VALUE);
  EXPECT_FALSE(key.Valid());
  std::wstring value = L"unchanged";
  EXPECT_NE(ERROR_SUCCESS, key.ReadValue(L"pv", &value));
  EXPECT_EQ(L"unchanged", value);
}

TEST_F(RegistryKeyTest, CloseKeepsTheLastError) {
  RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_SET_VALUE);
  ASSERT_TRUE(key.Valid());
  ::SetLastError(ERROR_ACCESS_DENIED);
  key.Close();
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
}

TEST_F(RegistryKeyTest, MovesTransferTheKey) {
  ASSERT_TRUE(SetString(L"pv", REG_SZ, L"moved"));
  RegistryKey first(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE);
  ASSERT_TRUE(first.Valid());
  RegistryKey second(std::move(first));
  EXPECT_FALSE(first.Valid());
  ASSERT_TRUE(second.Valid());

  RegistryKey third(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE);
  third = std::move(second);
  EXPECT_FALSE(second.Valid());
  std::wstring value;
  EXPECT_EQ(ERROR_SUCCESS, third.ReadValue(L"pv", &value));
  EXPECT_EQ(L"moved", value);
}

TEST_F(RegistryKeyTest, ReadsStringValues) {
  const std::wstring kFull(1024, L'f');
  const struct {
    const wchar_t* name;
    DWORD type;
    std::wstring stored;  // Exactly the stored units; a terminator is part of it if wanted.
    LONG result;
    std::wstring expected;
  } kCases[] = {
      {L"plain", REG_SZ, std::wstring(L"1.2.3.4\0", 8), ERROR_SUCCESS, L"1.2.3.4"},
      {L"empty", REG_SZ, std::wstring(L"\0", 1), ERROR_SUCCESS, L""},
      {L"no data", REG_SZ, L"", ERROR_SUCCESS, L""},
      {L"unterminated", REG_SZ, L"abc", ERROR_SUCCESS, L"abc"},
      {L"inner NUL", REG_SZ, std::wstring(L"ab\0cd\0", 6), ERROR_SUCCESS, L"ab"},
      {L"1023 units", REG_SZ, std::wstring(1023, L'x') + L'\0', ERROR_SUCCESS,
       std::wstring(1023, L'x')},
      // The buffer holds exactly 1024 units, so a value filling it is read whole.
      {L"1024 units", REG_SZ, kFull, ERROR_SUCCESS, kFull},
      {L"1024 units and NUL", REG_SZ, kFull + L'\0', ERROR_MORE_DATA, L""},
      {L"1025 units", REG_SZ, kFull + L'g', ERROR_MORE_DATA, L""},
      {L"expand without references", REG_EXPAND_SZ, std::wstring(L"C:\\x\0", 5), ERROR_SUCCESS,
       L"C:\\x"},
      // Unterminated 1024 units expand to 1024 units plus a NUL: more than the buffer.
      {L"expand of 1024 units", REG_EXPAND_SZ, kFull, ERROR_MORE_DATA, L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(c.name));
    ASSERT_TRUE(SetRawString(c.name, c.type, c.stored));
  }
  for (const auto& c : kCases) ExpectRead(c.name, c.result, c.expected);
}

TEST_F(RegistryKeyTest, ExpandsEnvironmentReferences) {
  test::ScopedEnvironmentVariable short_value(L"QUORVIN_TEST_DIR", L"C:\\Quorvin");
  // Expansions of 1023 units fit the buffer with their NUL; 1024 do not.
  test::ScopedEnvironmentVariable fits(L"QUORVIN_TEST_FITS", std::wstring(1023 - 4, L'a'));
  test::ScopedEnvironmentVariable too_long(L"QUORVIN_TEST_LONG", std::wstring(1024 - 4, L'b'));
  test::ScopedEnvironmentVariable far_too_long(L"QUORVIN_TEST_HUGE", std::wstring(5000, L'c'));
  const struct {
    const wchar_t* name;
    const wchar_t* stored;
    LONG result;
    std::wstring expected;
  } kCases[] = {
      {L"dir", L"%QUORVIN_TEST_DIR%\\bin", ERROR_SUCCESS, L"C:\\Quorvin\\bin"},
      {L"unknown", L"%QUORVIN_TEST_UNSET%", ERROR_SUCCESS, L"%QUORVIN_TEST_UNSET%"},
      {L"1023 units", L"%QUORVIN_TEST_FITS%1234", ERROR_SUCCESS,
       std::wstring(1019, L'a') + L"1234"},
      {L"1024 units", L"%QUORVIN_TEST_LONG%1234", ERROR_MORE_DATA, L""},
      {L"5000 units", L"%QUORVIN_TEST_HUGE%", ERROR_MORE_DATA, L""},
  };
  for (const auto& c : kCases) ASSERT_TRUE(SetString(c.name, REG_EXPAND_SZ, c.stored));
  for (const auto& c : kCases) ExpectRead(c.name, c.result, c.expected);
}

TEST_F(RegistryKeyTest, OtherTypesAndMissingValuesLeaveTheOutputAlone) {
  const DWORD dword = 7;
  const ULONGLONG qword = 7;
  const unsigned char binary[] = {'p', 0, 'v', 0, 0, 0};  // Looks like text, is not typed so.
  const wchar_t multi[] = L"a\0b\0";
  ASSERT_TRUE(SetBinary(L"dword", REG_DWORD, &dword, sizeof(dword)));
  ASSERT_TRUE(SetBinary(L"qword", REG_QWORD, &qword, sizeof(qword)));
  ASSERT_TRUE(SetBinary(L"binary", REG_BINARY, binary, sizeof(binary)));
  ASSERT_TRUE(SetBinary(L"multi", REG_MULTI_SZ, multi, sizeof(multi)));
  const struct {
    const wchar_t* name;
    LONG result;
  } kCases[] = {
      {L"dword", ERROR_CANTREAD}, {L"qword", ERROR_CANTREAD},         {L"binary", ERROR_CANTREAD},
      {L"multi", ERROR_CANTREAD}, {L"missing", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : kCases) ExpectRead(c.name, c.result, L"");
}

TEST_F(RegistryKeyTest, EmptySubKeyReopensTheRoot) {
  ASSERT_TRUE(SetString(L"pv", REG_SZ, L"2.0"));
  RegistryKey root(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE);
  ASSERT_TRUE(root.Valid());

  // A handle of its own: it outlives the key it was opened from.
  RegistryKey same(root.Handle(), L"", KEY_QUERY_VALUE);
  ASSERT_TRUE(same.Valid());
  EXPECT_NE(root.Handle(), same.Handle());
  root.Close();
  std::wstring value;
  EXPECT_EQ(ERROR_SUCCESS, same.ReadValue(L"pv", &value));
  EXPECT_EQ(L"2.0", value);

  // The same with a predefined root, as the launcher opens HKEY_CURRENT_USER. Wine hands
  // back the predefined handle itself here; closing it only drops the cached handle.
  RegistryKey current_user(HKEY_CURRENT_USER, L"", KEY_QUERY_VALUE);
  ASSERT_TRUE(current_user.Valid());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, current_user.ReadValue(L"QuorvinTestMissing", &value));
  current_user.Close();
  EXPECT_TRUE(KeyExists(key_path_));  // HKEY_CURRENT_USER still works after the close.
}

TEST_F(RegistryKeyTest, NullOutputIsRefused) {
  ASSERT_TRUE(SetString(L"pv", REG_SZ, L"x"));
  RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_QUERY_VALUE);
  ASSERT_TRUE(key.Valid());
  if (base::DebugChecksOn()) {
    EXPECT_CHECK_FAILS((void)key.ReadValue(L"pv", nullptr), "out_value");
    return;
  }
  EXPECT_EQ(ERROR_INVALID_PARAMETER, key.ReadValue(L"pv", nullptr));
}

}  // namespace
