// Logging: record form, streamed values, the last error, gates that evaluate nothing, check
// texts, and the log file and mutex of this test program.
#include "base/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/win/scoped_handle.h"
#include "tests/test_support.h"

namespace {

std::wstring LogFilePath() { return test::ExecutableDirectory() + L"\\debug.log"; }

std::string ReadLog() {
  std::string contents;
  test::ReadFileBytes(LogFilePath(), &contents);
  return contents;
}

// Watches the test program's debug.log: Appended() is what arrived since construction.
// Other programs of the same folder may write too, so checks look for their own records.
class LogWatch {
 public:
  LogWatch() : start_(ReadLog().size()) {}
  std::string Appended() const {
    std::string contents = ReadLog();
    return contents.size() > start_ ? contents.substr(start_) : std::string();
  }

 private:
  size_t start_;
};

// Counts the records of log that read exactly
//   "[" MMDD "/" HHMMSS ":" severity ":" name "(" line ")] " message "\n"
// with a time stamp of a real date and time, each starting at the beginning of a line.
int CountRecords(const std::string& log, const std::string& severity, const std::string& name,
                 int line, const std::string& message) {
  int count = 0;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    if (end == std::string::npos) break;  // A record ends in a line feed.
    // The prefix is read from the line; the message may hold line feeds of its own, so it
    // is compared with the log from where the line's message starts.
    test::LogRecord record;
    if (test::ParseLogRecord(log.substr(at, end - at), &record) && record.severity == severity &&
        record.file == name && record.line == line &&
        log.compare(end - record.message.size(), message.size() + 1, message + "\n") == 0) {
      ++count;
    }
    at = end + 1;
  }
  return count;
}

// A text no other record carries: the process id and a counter.
std::string UniqueText(const char* what) {
  static int counter = 0;
  return std::string(what) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

// Debugger output as the system delivers it: OutputDebugStringA raises DBG_PRINTEXCEPTION_C
// with the text, which a vectored handler sees before anyone else. Counts the texts that
// hold the watched token.
std::string g_debugger_token;
int g_debugger_texts = 0;

LONG CALLBACK SeeDebuggerOutput(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    if (text && std::string(text).find(g_debugger_token) != std::string::npos) {
      ++g_debugger_texts;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// The fixed settings, by what they do: records of every severity from INFO on reach the file
// with a prefix of the time stamp alone (RecordForm checks the whole form), verbose ones and
// debug checks build nothing (DisabledStatementEvaluatesNothing, DebugChecksEvaluateNothing),
// INFO stays out of standard error and ERROR reaches it (the process tests), and nothing goes
// to the debugger.
TEST(LoggingTest, SettingsSendRecordsToTheFileNotToTheDebugger) {
  g_debugger_token = UniqueText("debugger");
  g_debugger_texts = 0;
  void* handler = ::AddVectoredExceptionHandler(1, &SeeDebuggerOutput);
  ASSERT_NE(nullptr, handler);
  // The fixture sees debugger output when there is some.
  ::OutputDebugStringA((g_debugger_token + " direct\n").c_str());
  const int direct = g_debugger_texts;

  LogWatch watch;
  LOG_AT(INFO, "s/Settings", 1) << g_debugger_token << " info";
  LOG_AT(WARNING, "s/Settings", 2) << g_debugger_token << " warning";
  LOG_AT(ERROR, "s/Settings", 3) << g_debugger_token << " error";
  const int from_records = g_debugger_texts - direct;
  ::RemoveVectoredExceptionHandler(handler);

  ASSERT_EQ(1, direct);
  EXPECT_EQ(0, from_records);
  std::string appended = watch.Appended();
  EXPECT_EQ(1, CountRecords(appended, "INFO", "Settings", 1, g_debugger_token + " info"));
  EXPECT_EQ(1, CountRecords(appended, "WARNING", "Settings", 2, g_debugger_token + " warning"));
  EXPECT_EQ(1, CountRecords(appended, "ERROR", "Settings", 3, g_debugger_token + " error"));
}

TEST(LoggingTest, SeverityNames) {
  const struct {
    base::LogSeverity severity;
    const char* name;
  } cases[] = {{0, "INFO"},         {1, "WARNING"},     {2, "ERROR"},
               {3, "ERROR_REPORT"}, {4, "FATAL"},       {-1, "VERBOSE1"},
               {-2, "VERBOSE2"},    {-10, "VERBOSE10"}, {-123, "VERBOSE123"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, base::SeverityName(c.severity));
  }
}

TEST(LoggingTest, RecordForm) {
  const std::string token = UniqueText("form");
  const std::string empty_case_file = "e/" + token;
  const struct {
    const char* what;
    const char* file;
    int line;
    base::LogSeverity severity;
    std::string message;
    const char* severity_name;
    const char* name_field;
  } cases[] = {
      {"name after the last separator", "a\\b/MainLoader", 42, base::LOG_ERROR, token + " a",
       "ERROR", "MainLoader"},
      {"backslashes only", "c:\\src\\app\\main_loader.cc", 7, base::LOG_WARNING, token + " b",
       "WARNING", "main_loader.cc"},
      {"path without separators", "NoSeparators.cc", 1, base::LOG_INFO, token + " c", "INFO",
       "NoSeparators.cc"},
      {"path ending in a separator", "dir/", 3, base::LOG_INFO, token + " d", "INFO", ""},
      {"no path", nullptr, 9, base::LOG_INFO, token + " e", "INFO", ""},
      {"verbose level 2", "v/Verbose", 2, -2, token + " f", "VERBOSE2", "Verbose"},
      {"message ending in a line feed", "x/LineFeed", 5, base::LOG_INFO, token + " g\n", "INFO",
       "LineFeed"},
      {"empty message", empty_case_file.c_str(), 77, base::LOG_INFO, "", "INFO", token.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogWatch watch;
    // Built directly: verbose levels are below the minimum level, so no statement emits them.
    { base::LogMessage(c.file, c.line, c.severity).stream() << c.message; }
    std::string appended = watch.Appended();
    EXPECT_EQ(1, CountRecords(appended, c.severity_name, c.name_field, c.line, c.message))
        << appended;
  }
}

// "MMDDHHMMSS" of the system's local time, in the record's order.
std::string LocalStamp() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char text[16];
  snprintf(text, sizeof(text), "%02u%02u%02u%02u%02u", now.wMonth, now.wDay, now.wHour, now.wMinute,
           now.wSecond);
  return text;
}

TEST(LoggingTest, TimestampIsTheLocalTimeOfTheWrite) {
  const std::string token = UniqueText("stamp");
  LogWatch watch;
  // A year's turn between the two readings would put "after" before "before"; try again.
  std::string before, after;
  for (int attempt = 0; attempt < 3; ++attempt) {
    before = LocalStamp();
    LOG(INFO) << token;
    after = LocalStamp();
    if (before <= after) break;
  }
  std::string appended = watch.Appended();
  size_t at = appended.rfind(token);
  ASSERT_NE(std::string::npos, at) << appended;
  size_t start = appended.rfind('[', at);
  ASSERT_NE(std::string::npos, start);
  ASSERT_EQ('/', appended[start + 5]) << appended;
  // "[MMDD/HHMMSS:" => "MMDDHHMMSS"
  std::string stamp = appended.substr(start + 1, 4) + appended.substr(start + 6, 6);
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

TEST(LoggingTest, LineFeedInMessageGivesTwo) {
  const std::string token = UniqueText("twofeeds");
  LogWatch watch;
  LOG(INFO) << token << "\n";
  std::string appended = watch.Appended();
  EXPECT_NE(std::string::npos, appended.find(token + "\n\n"));
  EXPECT_EQ(std::string::npos, appended.find('\r'));
}

TEST(LoggingTest, LogAtNamesItsSource) {
  const std::string token = UniqueText("at");
  LogWatch watch;
  LOG_AT(ERROR, "MainLoader", 131) << token;
  EXPECT_EQ(1, CountRecords(watch.Appended(), "ERROR", "MainLoader", 131, token));
}

TEST(LoggingTest, LogNamesThisFileAndLine) {
  const std::string token = UniqueText("here");
  LogWatch watch;
  const int line = __LINE__ + 1;
  LOG(WARNING) << token;
  // ERROR is also a macro of <windows.h>; the statement must still name the severity.
  const int error_line = __LINE__ + 1;
  LOG(ERROR) << token;
  std::string appended = watch.Appended();
  EXPECT_EQ(1, CountRecords(appended, "WARNING", "logging_test.cc", line, token));
  EXPECT_EQ(1, CountRecords(appended, "ERROR", "logging_test.cc", error_line, token));
}

TEST(LoggingTest, StreamsValuesIntoTheRecord) {
  const std::string token = UniqueText("values");
  LogWatch watch;
  LOG_AT(INFO, "s/Values", 11) << token << " " << L"caf\u00e9" << " " << -5 << " " << 4000000000u
                               << " " << reinterpret_cast<void*>(std::uintptr_t{0x00C0FFEE});
  EXPECT_EQ(1, CountRecords(watch.Appended(), "INFO", "Values", 11,
                            token + " caf\xC3\xA9 -5 4000000000 00C0FFEE"));
}

TEST(LoggingTest, RecordWithZeroByteReachesTheFileWhole) {
  const std::string token = UniqueText("zero");
  LogWatch watch;
  LOG(INFO) << token << std::string_view("a\0b", 3);
  EXPECT_NE(std::string::npos, watch.Appended().find(token + std::string("a\0b\n", 4)));
}

TEST(LoggingTest, KeepsTheLastError) {
  const base::LogSeverity severities[] = {base::LOG_INFO, base::LOG_ERROR, -1};
  for (base::LogSeverity severity : severities) {
    SCOPED_TRACE(severity);
    ::SetLastError(12345);
    LOG_SEVERITY_AT(severity, "k/Keep", 1) << "text " << 1;
    EXPECT_EQ(12345u, ::GetLastError());
  }
}

TEST(LoggingTest, OperandsSeeTheCallersLastError) {
  const std::string token = UniqueText("lasterror");
  LogWatch watch;
  ::SetLastError(4321);
  LOG_AT(ERROR, "l/LastError", 8) << token << " " << ::GetLastError();
  EXPECT_EQ(4321u, ::GetLastError());
  EXPECT_EQ(1, CountRecords(watch.Appended(), "ERROR", "LastError", 8, token + " 4321"));
}

int g_evaluations = 0;
int CountedValue(int value) {
  ++g_evaluations;
  return value;
}

TEST(LoggingTest, DisabledStatementEvaluatesNothing) {
  const std::string token = UniqueText("disabled");
  LogWatch watch;
  g_evaluations = 0;
  VLOG(1) << token << CountedValue(1);
  VLOG(3) << CountedValue(2);
  LOG_SEVERITY_AT(-1, "d/Disabled", 3) << token << CountedValue(3);
  EXPECT_EQ(0, g_evaluations);
  // The same statement at an enabled level evaluates its operand exactly once.
  LOG(INFO) << token << " enabled " << CountedValue(4);
  EXPECT_EQ(1, g_evaluations);
  std::string appended = watch.Appended();
  EXPECT_EQ(std::string::npos, appended.find(token + "1"));
  EXPECT_EQ(std::string::npos, appended.find(token + "3"));
  EXPECT_NE(std::string::npos, appended.find(token + " enabled 4"));
}

bool CountedCondition(bool value) {
  ++g_evaluations;
  return value;
}

TEST(LoggingTest, DebugChecksEvaluateNothing) {
  if (base::DebugChecksOn()) GTEST_SKIP() << "the checked tree evaluates debug checks";
  LogWatch watch;
  g_evaluations = 0;
  DCHECK(CountedCondition(false)) << CountedValue(1);
  DCHECK(false);
  DCHECK_EQ(CountedValue(5), CountedValue(7)) << CountedValue(1);
  DCHECK_NE(CountedValue(5), CountedValue(5));
  DCHECK_LE(CountedValue(7), CountedValue(5));
  DCHECK_LT(CountedValue(5), CountedValue(5));
  DCHECK_GE(CountedValue(5), CountedValue(7));
  DCHECK_GT(CountedValue(5), CountedValue(5));
  // A check form followed by "else" still binds as written.
  bool took_else = false;
  if (g_evaluations != 0)
    DCHECK_EQ(1, 2);
  else
    took_else = true;
  EXPECT_TRUE(took_else);
  EXPECT_EQ(0, g_evaluations);
  EXPECT_EQ(std::string::npos, watch.Appended().find("Check failed"));
}

TEST(LoggingTest, CheckOpText) {
  int x = 5, y = 7;
  std::string* text = base::BuildCheckOpText(x, y, "x == y");
  EXPECT_EQ("x == y (5 vs. 7)", *text);
  delete text;

  const struct {
    const char* what;
    std::string* text;
    const char* expected;  // null: the comparison holds
  } cases[] = {
      {"EQ fails", base::internal::CheckEQImpl(5, 7, "x == y"), "x == y (5 vs. 7)"},
      {"EQ holds", base::internal::CheckEQImpl(5, 5, "x == y"), nullptr},
      {"NE fails", base::internal::CheckNEImpl(3u, 3u, "a != b"), "a != b (3 vs. 3)"},
      {"LE fails", base::internal::CheckLEImpl(-1, -2, "a <= b"), "a <= b (-1 vs. -2)"},
      {"LT holds", base::internal::CheckLTImpl(1, 2, "a < b"), nullptr},
      {"GE fails", base::internal::CheckGEImpl(1, 2, "n >= m"), "n >= m (1 vs. 2)"},
      {"GT fails on strings",
       base::internal::CheckGTImpl(std::string("a"), std::string("b"), "s > t"), "s > t (a vs. b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.expected) {
      ASSERT_NE(nullptr, c.text);
      EXPECT_EQ(c.expected, *c.text);
    } else {
      EXPECT_EQ(nullptr, c.text);
    }
    delete c.text;
  }
}

TEST(LoggingTest, CheckTextConstructorWritesFailedCheck) {
  const std::string token = UniqueText("check");
  int x = 5, y = 7;
  LogWatch watch;
  {
    base::LogMessage message("base/Checked.cc", 61, base::LOG_ERROR_REPORT,
                             base::BuildCheckOpText(x, y, "x == y"));
    message.stream() << ". " << token;
  }
  // ERROR_REPORT shows the record only when message dialogs are on; they are off, so the
  // statement returned and the record is in the file.
  EXPECT_EQ(1, CountRecords(watch.Appended(), "ERROR_REPORT", "Checked.cc", 61,
                            "Check failed: x == y (5 vs. 7). " + token));
}

// A check that fails while the program's static objects are built, before any initialiser of
// default priority (this one runs right after the earliest priority): its record is already
// the logging facility's, in debug.log, not the stand-in of a program without logging. Where
// checks are on, a failed check would end this program before its first test: there the
// record's path is the one every failed-check death test takes.
struct EarlyFailedCheck {
  EarlyFailedCheck() : log_size(ReadLog().size()), token(UniqueText("early")) {
    if (!base::DebugChecksOn()) {
      base::internal::CheckMessage("base/Early.cc", 5, "early").stream() << token;
    }
  }
  size_t log_size;
  std::string token;
};
EarlyFailedCheck g_early_failed_check __attribute__((init_priority(102)));

TEST(LoggingTest, CheckFailedInAStaticInitialiserIsLogged) {
  if (base::DebugChecksOn()) GTEST_SKIP() << "a failed check ends the process here";
  const std::string appended = ReadLog().substr(g_early_failed_check.log_size);
  EXPECT_EQ(1, CountRecords(appended, "ERROR_REPORT", "Early.cc", 5,
                            "Check failed: early. " + g_early_failed_check.token))
      << appended;
}

// The record a failed check makes, through the CheckMessage that the check macros build in
// their failure branch (never taken with the fixed settings): both forms, with streamed text
// after the check's own, and the caller's last error kept. In the checked tree the record
// ends the process; logging_process_test checks it there.
TEST(LoggingTest, CheckMessageWritesTheFailedChecksRecord) {
  if (base::DebugChecksOn()) GTEST_SKIP() << "a failed check ends the process here";
  const std::string token = UniqueText("checkmessage");
  LogWatch watch;
  ::SetLastError(4711);
  { base::internal::CheckMessage("base/Condition.cc", 12, "a < b").stream() << "more " << token; }
  {
    base::internal::CheckMessage("base/Compared.cc", 34, base::BuildCheckOpText(5, 7, "x == y"))
            .stream()
        << ". " << token;
  }
  EXPECT_EQ(4711u, ::GetLastError());
  const std::string appended = watch.Appended();
  EXPECT_EQ(1, CountRecords(appended, "ERROR_REPORT", "Condition.cc", 12,
                            "Check failed: a < b. more " + token))
      << appended;
  EXPECT_EQ(1, CountRecords(appended, "ERROR_REPORT", "Compared.cc", 34,
                            "Check failed: x == y (5 vs. 7). " + token))
      << appended;
}

TEST(LoggingTest, LogFileBesideTheExecutable) {
  // The program path cut after its last backslash, apart from the library's own reading.
  const std::wstring program = test::ExecutablePath();
  EXPECT_EQ(program.substr(0, program.rfind(L'\\') + 1) + L"debug.log", base::DefaultLogFilePath());
  const std::string token = UniqueText("file");
  LogWatch watch;
  LOG(INFO) << token;
  EXPECT_NE(std::string::npos, watch.Appended().find(token));
}

TEST(LoggingTest, MutexNamedAfterTheLogFile) {
  LOG(INFO) << UniqueText("mutex");
  std::wstring path = base::DefaultLogFilePath();
  std::wstring slashed = path;
  for (wchar_t& unit : slashed) {
    if (unit == L'\\') unit = L'/';
  }
  ASSERT_LT(path.size() + 7, static_cast<size_t>(MAX_PATH));
  base::win::ScopedHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + slashed).c_str()));
  EXPECT_TRUE(mutex.is_valid()) << ::GetLastError();
  // The name has no "\" after the namespace: with them it names nothing.
  base::win::ScopedHandle unslashed(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + path).c_str()));
  EXPECT_FALSE(unslashed.is_valid());
}

DWORD WINAPI TakeMutexAndVanish(void* name) {
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, static_cast<const wchar_t*>(name)));
  if (!mutex.is_valid()) return 1;
  DWORD result = ::WaitForSingleObject(mutex.get(), INFINITE);
  mutex.reset();
  // The thread ends still owning the mutex: it is abandoned.
  return result == WAIT_OBJECT_0 ? 0 : 2;
}

// Waits briefly for the named mutex on a thread of its own (a mutex is recursive for its
// owner, so only another thread can tell whether it was released), releases it when it got
// it, and returns the wait's result.
DWORD WINAPI TryMutexBriefly(void* name) {
  base::win::ScopedHandle mutex(
      ::OpenMutexW(SYNCHRONIZE, FALSE, static_cast<const wchar_t*>(name)));
  if (!mutex.is_valid()) return WAIT_FAILED;
  DWORD result = ::WaitForSingleObject(mutex.get(), 200);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ::ReleaseMutex(mutex.get());
  return result;
}

DWORD WaitOnAnotherThread(std::wstring* name) {
  base::win::ScopedHandle thread(
      ::CreateThread(nullptr, 0, &TryMutexBriefly, &(*name)[0], 0, nullptr));
  if (!thread.is_valid()) return WAIT_FAILED;
  ::WaitForSingleObject(thread.get(), 10000);
  DWORD result = WAIT_FAILED;
  ::GetExitCodeThread(thread.get(), &result);
  return result;
}

TEST(LoggingTest, AbandonedMutexCountsAsAcquired) {
  LOG(INFO) << UniqueText("before");
  std::wstring name = base::DefaultLogFilePath();
  for (wchar_t& unit : name) {
    if (unit == L'\\') unit = L'/';
  }
  name = L"Global\\" + name;
  base::win::ScopedHandle thread(
      ::CreateThread(nullptr, 0, &TakeMutexAndVanish, &name[0], 0, nullptr));
  ASSERT_TRUE(thread.is_valid());
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 10000));
  DWORD code = 99;
  ::GetExitCodeThread(thread.get(), &code);
  ASSERT_EQ(0u, code);

  const std::string first = UniqueText("abandoned"), second = UniqueText("after");
  LogWatch watch;
  LOG(INFO) << first;
  // The first record released the mutex it inherited, so the next one takes it normally.
  LOG(INFO) << second;
  std::string appended = watch.Appended();
  EXPECT_NE(std::string::npos, appended.find(first + "\n"));
  EXPECT_NE(std::string::npos, appended.find(second + "\n"));
  // The record that inherited the abandoned mutex released it: another thread gets it at
  // once, not abandoned a second time, and this thread no longer owns it.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnAnotherThread(&name));
}

TEST(LoggingTest, ErrorReportReturns) {
  const std::string token = UniqueText("report");
  LogWatch watch;
  LOG_AT(ERROR_REPORT, "r/Report", 4) << token;
  EXPECT_EQ(1, CountRecords(watch.Appended(), "ERROR_REPORT", "Report", 4, token));
}

}  // namespace
