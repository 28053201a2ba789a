// Environment: reads, writes and removal on the real process environment, UTF-8 values,
// the alternate-case retry's choice of name, and reads racing with a writer thread.
#include "base/environment.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

namespace {

using base::Environment;

// Every variable the tests touch; each test starts and ends without them.
const char* const kNames[] = {"QV_ENV_TEST", "QV_ENV_EMPTY",       "QV_ENV_UTF8",  "QV_ENV_LONG",
                              "QV_ENV_RACE", "_QV_ENV_UNDERSCORE", "9QV_ENV_DIGIT"};

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) Clear(name);
  }
  void TearDown() override {
    for (const char* name : kNames) Clear(name);
  }
  static void Clear(const char* name) {
    ::SetEnvironmentVariableW(std::wstring(name, name + strlen(name)).c_str(), nullptr);
  }

  std::unique_ptr<Environment> env_{Environment::Create()};
};

// The value as the system's own function reports it.
std::wstring SystemValue(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
  return length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

TEST_F(EnvironmentTest, SetGetRemove) {
  std::string value = "untouched";
  EXPECT_FALSE(env_->GetVar("QV_ENV_TEST", &value));
  EXPECT_EQ("untouched", value);
  EXPECT_FALSE(env_->HasVar("QV_ENV_TEST"));

  EXPECT_TRUE(env_->SetVar("QV_ENV_TEST", "C:\\Program Files\\x=1;y"));
  EXPECT_TRUE(env_->GetVar("QV_ENV_TEST", &value));
  EXPECT_EQ("C:\\Program Files\\x=1;y", value);
  EXPECT_TRUE(env_->HasVar("QV_ENV_TEST"));
  // Seen at once by another accessor and by the system.
  std::unique_ptr<Environment> other(Environment::Create());
  EXPECT_TRUE(other->GetVar("QV_ENV_TEST", &value));
  EXPECT_EQ(L"C:\\Program Files\\x=1;y", SystemValue(L"QV_ENV_TEST"));

  EXPECT_TRUE(env_->RemoveVar("QV_ENV_TEST"));
  value = "untouched";
  EXPECT_FALSE(env_->GetVar("QV_ENV_TEST", &value));
  EXPECT_EQ("untouched", value);
  EXPECT_FALSE(other->HasVar("QV_ENV_TEST"));
}

TEST_F(EnvironmentTest, EmptyValueIsPresent) {
  std::string value = "stale";
  ASSERT_TRUE(env_->SetVar("QV_ENV_EMPTY", ""));
  EXPECT_TRUE(env_->GetVar("QV_ENV_EMPTY", &value));
  EXPECT_EQ("", value);
  EXPECT_TRUE(env_->HasVar("QV_ENV_EMPTY"));
  // Set by the system itself too.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QV_ENV_EMPTY", L""));
  value = "stale";
  EXPECT_TRUE(env_->GetVar("QV_ENV_EMPTY", &value));
  EXPECT_EQ("", value);
}

TEST_F(EnvironmentTest, NonASCIITextRoundTrips) {
  // U+00E9 (2 bytes), U+4E2D (3 bytes), U+1F600 (4 bytes, a surrogate pair in UTF-16).
  const std::string utf8 = "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";
  const std::wstring utf16 = L"caf\x00E9 \x4E2D \xD83D\xDE00";
  ASSERT_TRUE(env_->SetVar("QV_ENV_UTF8", utf8));
  EXPECT_EQ(utf16, SystemValue(L"QV_ENV_UTF8"));
  std::string value;
  EXPECT_TRUE(env_->GetVar("QV_ENV_UTF8", &value));
  EXPECT_EQ(utf8, value);

  // A non-ASCII name, written by the system and read here.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QV_\x00C9T\x00C9", utf16.c_str()));
  EXPECT_TRUE(env_->GetVar("QV_\xC3\x89T\xC3\x89", &value));
  EXPECT_EQ(utf8, value);
  EXPECT_TRUE(env_->RemoveVar("QV_\xC3\x89T\xC3\x89"));
  EXPECT_FALSE(env_->HasVar("QV_\xC3\x89T\xC3\x89"));
}

TEST_F(EnvironmentTest, LongValueRoundTrips) {
  std::string long_value;
  for (int i = 0; i < 20000; ++i) long_value += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(env_->SetVar("QV_ENV_LONG", long_value));
  std::string value;
  EXPECT_TRUE(env_->GetVar("QV_ENV_LONG", &value));
  EXPECT_EQ(long_value, value);
}

TEST_F(EnvironmentTest, RefusedNameReportsFalse) {
  EXPECT_FALSE(env_->SetVar("", "value"));
  EXPECT_FALSE(env_->HasVar(""));
}

// Names in any letter case find the variable, but through the system's own lookup, which
// ignores case (Windows and Wine alike): whatever the alternate-case retry could find, the
// first lookup has found already, since the retry changes only ASCII letters and those the
// system folds too. The retry therefore cannot be seen from here, and these rows pass
// without it; its choice of name is tested on its own below (FirstByteChoosesTheCase).
TEST_F(EnvironmentTest, NamesFoundInEitherCaseBySystemLookupRetryNotObservable) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QV_ENV_TEST", L"upper"));
  // The reason: the system finds the variable under a name of other case by itself.
  wchar_t buffer[16] = {};
  ASSERT_EQ(5u, ::GetEnvironmentVariableW(L"qv_Env_test", buffer, 16));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"_QV_ENV_UNDERSCORE", L"underscore"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"9QV_ENV_DIGIT", L"digit"));
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"QV_ENV_TEST", "upper"},
      {"qv_env_test", "upper"},
      {"qV_ENV_TEST", "upper"},
      {"Qv_env_test", "upper"},  // The retry would try qv_env_test; the system finds it.
      {"_QV_ENV_UNDERSCORE", "underscore"},
      {"9QV_ENV_DIGIT", "digit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value;
    EXPECT_TRUE(env_->GetVar(c.name, &value));
    EXPECT_EQ(c.expected, value);
    EXPECT_TRUE(env_->HasVar(c.name));
  }
}

TEST(EnvironmentAlternateNameTest, FirstByteChoosesTheCase) {
  const struct {
    const char* name;
    bool retried;
    const char* alternate;
  } cases[] = {
      {"qv_env", true, "QV_ENV"},
      {"qV_ENV", true, "QV_ENV"},
      {"zeta9", true, "ZETA9"},
      {"QV_ENV", true, "qv_env"},
      {"Qv_env", true, "qv_env"},            // The upper-case variable is not tried.
      {"Abc\xC3\xA9", true, "abc\xC3\xA9"},  // U+00E9 stays as it is.
      {"_qv_env", false, ""},
      {"9QV", false, ""},
      {"\xC3\xA9t\xC3\xA9", false, ""},  // First byte 0xC3.
      {"@x", false, ""},                 // 0x40, just below 'A'.
      {"[x", false, ""},                 // 0x5B, just above 'Z'.
      {"`x", false, ""},                 // 0x60, just below 'a'.
      {"{x", false, ""},                 // 0x7B, just above 'z'.
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string alternate;
    EXPECT_EQ(c.retried, base::internal::GetAlternateCaseName(c.name, &alternate));
    EXPECT_EQ(c.alternate, alternate);
  }
}

// A writer flips the variable between values of different lengths and removes it; every
// read must give one of those values exactly, or report the variable missing.
struct Flipper {
  const std::vector<std::wstring>* values;
  std::atomic<bool> stop;
  HANDLE started;  // Set once the variable has a value, so that the reads overlap the writes.
};

DWORD WINAPI FlipValues(void* param) {
  Flipper* flipper = static_cast<Flipper*>(param);
  for (size_t i = 0; !flipper->stop; ++i) {
    size_t which = i % (flipper->values->size() + 1);
    if (which == flipper->values->size()) {
      ::SetEnvironmentVariableW(L"QV_ENV_RACE", nullptr);
    } else {
      ::SetEnvironmentVariableW(L"QV_ENV_RACE", (*flipper->values)[which].c_str());
      if (i == 0) ::SetEvent(flipper->started);
    }
  }
  return 0;
}

TEST_F(EnvironmentTest, ReadsRacingWithAWriterSeeWholeValues) {
  // No empty value among them: a read that failed for lack of room must not pass for one.
  const std::vector<std::wstring> values = {L"short", std::wstring(3000, L'x'),
                                            std::wstring(7, L'y')};
  const std::vector<std::string> narrow = {"short", std::string(3000, 'x'), std::string(7, 'y')};
  base::win::ScopedHandle started(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(started.is_valid());
  Flipper flipper = {&values, {false}, started.get()};
  base::win::ScopedHandle writer(::CreateThread(nullptr, 0, &FlipValues, &flipper, 0, nullptr));
  ASSERT_TRUE(writer.is_valid());
  if (::WaitForSingleObject(started.get(), 60000) != WAIT_OBJECT_0) {
    flipper.stop = true;  // The writer must not outlive the flipper on this stack.
    ::WaitForSingleObject(writer.get(), INFINITE);
    FAIL() << "the writer never set the variable";
  }
  int found = 0;
  int wrong = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string value = "none";
    if (!env_->GetVar("QV_ENV_RACE", &value)) {
      if (value != "none") ++wrong;  // Missing leaves the result alone.
      continue;
    }
    ++found;
    bool whole = false;
    for (const std::string& candidate : narrow) whole = whole || value == candidate;
    if (!whole) ++wrong;
  }
  flipper.stop = true;
  ::WaitForSingleObject(writer.get(), INFINITE);
  EXPECT_EQ(0, wrong);
  EXPECT_LT(0, found);
}

}  // namespace
