// The log file across real processes: concurrent writers keep records whole, the file is
// appended to, the current directory's file takes over when the executable's folder cannot
// hold one, standard error still gets ERROR records when no file can be opened, and the
// mutex name keeps within the length Windows documents for object names for deep folders,
// records land at the end of a log beyond 4 GiB, and the in-process lock mode serialises the
// threads of one process without a mutex.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/log_settings.h"
#include "tests/test_support.h"

#include <winioctl.h>  // FSCTL_SET_SPARSE; after <windows.h>.

namespace {

std::wstring WriterSource() { return test::ExecutableDirectory() + L"\\log_writer.exe"; }

// The writers run for seconds at most; a hung one ends the test rather than the run.
constexpr DWORD kWriterTimeoutMs = 120000;

// Starts a writer in directory (empty: ours), its standard error captured when asked.
bool StartWriter(test::ChildProcess* writer, const std::wstring& command_line,
                 const std::wstring& directory, bool capture_standard_error) {
  test::ChildOptions options;
  options.current_directory = directory;
  options.capture_standard_error = capture_standard_error;
  return writer->Start(command_line, options);
}

std::string ReadOrEmpty(const std::wstring& path) {
  std::string contents;
  test::ReadFileBytes(path, &contents);
  return contents;
}

// Splits the records of log into "TAG i" keys, checking each line's whole form:
//   [MMDD/HHMMSS:SEVERITY:log_writer.cc(N)] TAG i FILLER
::testing::AssertionResult ParseRecords(const std::string& log, const std::string& severity,
                                        std::map<std::string, int>* keys) {
  if (!log.empty() && log.back() != '\n') {
    return ::testing::AssertionFailure() << "log does not end in a line feed";
  }
  const std::string tail = std::string(" ") + test::kLogFiller;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end - start);
    start = end + 1;
    test::LogRecord record;
    if (!test::ParseLogRecord(line, &record) || record.severity != severity ||
        record.file != "log_writer.cc" || record.message.size() < tail.size() ||
        record.message.compare(record.message.size() - tail.size(), tail.size(), tail) != 0) {
      return ::testing::AssertionFailure() << "malformed record line: " << line;
    }
    ++(*keys)[record.message.substr(0, record.message.size() - tail.size())];
  }
  return ::testing::AssertionSuccess();
}

// A temporary install: the writer program copied into a fresh folder.
class LoggingProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    writer_ = temp_.Child(L"log_writer.exe");
    ASSERT_TRUE(::CopyFileW(WriterSource().c_str(), writer_.c_str(), FALSE)) << ::GetLastError();
  }

  std::wstring WriterCommand(int count, const std::wstring& tag, const std::wstring& mode) const {
    return test::Quote(writer_) + L" " + std::to_wstring(count) + L" " + tag + L" " + mode;
  }

  test::ScopedTempDir temp_;
  std::wstring writer_;
};

TEST_F(LoggingProcessTest, ConcurrentWritersKeepEveryRecordWhole) {
  const int kWriters = 4;
  const int kRecords = 500;
  const std::string existing = "an earlier run's line\n";
  const std::wstring log_path = temp_.Child(L"debug.log");
  ASSERT_TRUE(test::WriteFileBytes(log_path, existing));

  const std::wstring event_name =
      L"Local\\quorvin_log_start_" + std::to_wstring(::GetCurrentProcessId());
  base::win::ScopedHandle start(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(start.is_valid());
  std::vector<test::ChildProcess> writers(kWriters);
  for (int k = 0; k < kWriters; ++k) {
    EXPECT_TRUE(StartWriter(&writers[k],
                            WriterCommand(kRecords, L"P" + std::to_wstring(k), L"info") +
                                L" --wait-event " + event_name,
                            std::wstring(), false));
  }
  ::SetEvent(start.get());
  for (test::ChildProcess& writer : writers) EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));

  std::string log = ReadOrEmpty(log_path);
  // Appended to, never truncated.
  ASSERT_EQ(0u, log.compare(0, existing.size(), existing));
  std::string records = log.substr(existing.size());
  // The file gets the records' bytes exactly: bare line feeds.
  EXPECT_EQ(std::string::npos, records.find('\r'));
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(records, "INFO", &keys));
  EXPECT_EQ(static_cast<size_t>(kWriters * kRecords), keys.size());
  for (int k = 0; k < kWriters; ++k) {
    for (int i = 0; i < kRecords; ++i) {
      std::string key = "P" + std::to_string(k) + " " + std::to_string(i);
      auto found = keys.find(key);
      ASSERT_NE(keys.end(), found) << key;
      ASSERT_EQ(1, found->second) << key;
    }
  }
}

// LOCK_MODE_IN_PROCESS, asked for through InitLogLock before the first record: the records
// of four threads of one process stay whole under the in-process lock, and no named mutex is
// made for the file.
TEST_F(LoggingProcessTest, InProcessLockKeepsThreadsRecordsWholeWithoutAMutex) {
  const int kThreads = 4;
  const int kRecords = 500;
  const std::wstring log_path = temp_.Child(L"debug.log");
  std::wstring mutex_name = L"Global\\" + log_path;
  for (size_t i = 7; i < mutex_name.size(); ++i) {
    if (mutex_name[i] == L'\\') mutex_name[i] = L'/';
  }
  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer,
                          WriterCommand(kRecords, L"T", L"info") + L" --in-process-lock " +
                              std::to_wstring(kThreads) + L" --expect-no-mutex " +
                              test::Quote(mutex_name),
                          std::wstring(), false));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(log_path), "INFO", &keys));
  EXPECT_EQ(static_cast<size_t>(kThreads * kRecords), keys.size());
  for (int k = 0; k < kThreads; ++k) {
    for (int i = 0; i < kRecords; ++i) {
      const std::string key = "T" + std::to_string(k) + " " + std::to_string(i);
      auto found = keys.find(key);
      ASSERT_NE(keys.end(), found) << key;
      ASSERT_EQ(1, found->second) << key;
    }
  }
}

TEST_F(LoggingProcessTest, FallsBackToTheCurrentDirectory) {
  // A folder where the file should be: the executable's debug.log cannot be opened.
  ASSERT_TRUE(::CreateDirectoryW(temp_.Child(L"debug.log").c_str(), nullptr));
  const std::wstring work = temp_.Child(L"work");
  ASSERT_TRUE(::CreateDirectoryW(work.c_str(), nullptr));
  ASSERT_TRUE(test::WriteFileBytes(work + L"\\debug.log", "kept\n"));

  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(3, L"F", L"info"), work, false));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));

  std::string log = ReadOrEmpty(work + L"\\debug.log");
  ASSERT_EQ(0u, log.compare(0, 5, "kept\n"));
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(log.substr(5), "INFO", &keys));
  EXPECT_EQ((std::map<std::string, int>{{"F 0", 1}, {"F 1", 1}, {"F 2", 1}}), keys);
  EXPECT_NE(0u, ::GetFileAttributesW(temp_.Child(L"debug.log").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(LoggingProcessTest, WithoutAnyLogFileErrorsStillReachStandardError) {
  const std::wstring work = temp_.Child(L"work");
  ASSERT_TRUE(::CreateDirectoryW(work.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(temp_.Child(L"debug.log").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((work + L"\\debug.log").c_str(), nullptr));

  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(3, L"E", L"error"), work, true));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));
  const std::string& output = writer.standard_error();

  // Standard error is a text stream: it may end lines with "\r\n".
  std::string records;
  for (char c : output) {
    if (c != '\r') records.push_back(c);
  }
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(records, "ERROR", &keys)) << output;
  EXPECT_EQ((std::map<std::string, int>{{"E 0", 1}, {"E 1", 1}, {"E 2", 1}}), keys);
}

TEST_F(LoggingProcessTest, InfoRecordsStayOutOfStandardError) {
  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(2, L"I", L"info"), std::wstring(), true));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));
  const std::string& output = writer.standard_error();
  EXPECT_EQ(std::string::npos, output.find("INFO:")) << output;
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(temp_.Child(L"debug.log")), "INFO", &keys));
  EXPECT_EQ(2u, keys.size());
}

TEST_F(LoggingProcessTest, DeepFolderMutexNameKeepsThePathsTail) {
  // A folder of 250 units with its trailing "\": "Global\" + folder + "debug.log" is 266
  // units, beyond the MAX_PATH (260) that Windows documents for an object name. Wine would
  // accept the whole name, so the test looks for the mutex under its cut name: the log keeps
  // the path's tail. The program path stays below 260.
  const size_t kFolderUnits = 250;
  std::wstring folder = temp_.path() + L"\\";
  ASSERT_LT(folder.size() + 2, kFolderUnits);
  folder += std::wstring(kFolderUnits - folder.size() - 1, L'd') + L"\\";
  ASSERT_EQ(kFolderUnits, folder.size());
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring program = folder + L"w.exe";
  ASSERT_TRUE(::CopyFileW(writer_.c_str(), program.c_str(), FALSE));

  std::wstring slashed = folder + L"debug.log";
  for (wchar_t& unit : slashed) {
    if (unit == L'\\') unit = L'/';
  }
  const std::wstring expected = L"Global\\" + slashed.substr(slashed.size() - (MAX_PATH - 7));
  ASSERT_EQ(static_cast<size_t>(MAX_PATH), expected.size());

  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(
      &writer, test::Quote(program) + L" 2 D info --expect-mutex " + test::Quote(expected),
      std::wstring(), false));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(folder + L"debug.log"), "INFO", &keys));
  EXPECT_EQ((std::map<std::string, int>{{"D 0", 1}, {"D 1", 1}}), keys);
}

// Windows fails a move to the end without a high part once the end lies beyond 4 GiB, and
// the record would then overwrite the file's start; Wine appends even then, so this test
// shows only that records still land at the end of such a file, never that the old move
// was wrong. The file is sparse: its size costs neither disk nor time.
TEST_F(LoggingProcessTest, RecordsLandAtTheEndOfALogBeyond4GiBUnderWine) {
  const std::wstring log_path = temp_.Child(L"debug.log");
  const std::string head = "the first line\n";
  ASSERT_TRUE(test::WriteFileBytes(log_path, head));
  const LONGLONG kSize = (4LL << 30) + 4096 + 7;  // past 4 GiB, not on a round boundary
  {
    base::win::ScopedFileHandle file(::CreateFileW(log_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.is_valid());
    DWORD returned = 0;
    ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = kSize;
    bool sized =
        ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
    file.reset();
    ASSERT_TRUE(sized);
  }

  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(2, L"G", L"info"), std::wstring(), false));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));

  std::string tail;
  ASSERT_TRUE(test::ReadFileBytes(log_path, &tail, kSize));
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(tail, "INFO", &keys)) << tail;
  EXPECT_EQ((std::map<std::string, int>{{"G 0", 1}, {"G 1", 1}}), keys);
  base::win::ScopedFileHandle file(::CreateFileW(log_path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr));
  ASSERT_TRUE(file.is_valid());
  char buffer[64] = {};
  DWORD read = 0;
  ::ReadFile(file.get(), buffer, static_cast<DWORD>(head.size()), &read, nullptr);
  file.reset();
  EXPECT_EQ(head, std::string(buffer, read));  // the start was not overwritten
}

// An ERROR_REPORT record would be shown by the message program beside the executable; with
// message dialogs off (the fixed setting) it is written and nothing is started or shown.
TEST_F(LoggingProcessTest, ErrorReportStartsNoMessageProgram) {
  const std::wstring probe = test::ExecutableDirectory() + L"\\message_probe.exe";
  ASSERT_TRUE(::CopyFileW(probe.c_str(), temp_.Child(L"debug_message.exe").c_str(), FALSE));
  // The fixture: started, the stand-in leaves its mark.
  ASSERT_EQ(0, test::RunProcess(test::Quote(temp_.Child(L"debug_message.exe")) + L" fixture"));
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(temp_.Child(L"shown.txt").c_str()));
  ASSERT_TRUE(::DeleteFileW(temp_.Child(L"shown.txt").c_str()));

  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(2, L"R", L"report"), std::wstring(), true));
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));
  const std::string& output = writer.standard_error();

  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(temp_.Child(L"debug.log")), "ERROR_REPORT", &keys));
  EXPECT_EQ((std::map<std::string, int>{{"R 0", 1}, {"R 1", 1}}), keys);
  EXPECT_NE(std::string::npos, output.find(":ERROR_REPORT:log_writer.cc(")) << output;
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(temp_.Child(L"shown.txt").c_str()))
      << "the message program was started";
}

// The first record of a process opens the log file and its mutex; an existing file and an
// existing mutex both set ERROR_ALREADY_EXISTS, which the record must not hand to its caller
// nor to the statement's own operands.
TEST_F(LoggingProcessTest, FirstRecordOfAProcessKeepsTheLastError) {
  const std::wstring log = temp_.Child(L"debug.log");
  ASSERT_TRUE(test::WriteFileBytes(log, ""));
  std::wstring slashed = log;
  for (wchar_t& unit : slashed) {
    if (unit == L'\\') unit = L'/';
  }
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, (L"Global\\" + slashed).c_str()));
  ASSERT_TRUE(mutex.is_valid());

  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(1, L"E", L"lasterror"), std::wstring(), false));
  // 6: the last error after the statement was not the one set before it.
  EXPECT_EQ(0, writer.Wait(kWriterTimeoutMs));
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(log), "ERROR", &keys));
  EXPECT_EQ((std::map<std::string, int>{{"E 536914893", 1}}), keys);  // 0x2000ABCD
}

// Where debug checks are on (the checked test tree) a failed check writes its record and ends
// the process, so that the test which met it fails; elsewhere checks evaluate nothing.
TEST_F(LoggingProcessTest, FailedCheckEndsTheProcessOnlyWhereChecksAreOn) {
  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(2, L"C", L"check"), std::wstring(), true));
  const int code = writer.Wait(kWriterTimeoutMs);
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(temp_.Child(L"debug.log")), "ERROR_REPORT", &keys));
  if (base::DebugChecksOn()) {
    EXPECT_EQ(static_cast<int>(base::kFailedCheckExitCode), code);
    EXPECT_EQ((std::map<std::string, int>{{"Check failed: i == -1 (0 vs. -1) C 0", 1}}), keys);
    EXPECT_NE(std::string::npos, writer.standard_error().find("Check failed: i == -1"));
  } else {
    EXPECT_EQ(0, code);
    EXPECT_TRUE(keys.empty());
  }
}

TEST_F(LoggingProcessTest, FatalRecordIsWrittenThenTheProcessStops) {
  test::ChildProcess writer;
  ASSERT_TRUE(StartWriter(&writer, WriterCommand(3, L"X", L"fatal"), std::wstring(), true));
  const int code = writer.Wait(kWriterTimeoutMs);
  const std::string& output = writer.standard_error();
  // The breakpoint ended it, unhandled: with the debug UI suppressed it would have ended
  // with exit code 1 instead, and a record that did not stop it would reach return 5.
  EXPECT_EQ(static_cast<int>(EXCEPTION_BREAKPOINT), code);
  std::map<std::string, int> keys;
  ASSERT_TRUE(ParseRecords(ReadOrEmpty(temp_.Child(L"debug.log")), "FATAL", &keys));
  EXPECT_EQ((std::map<std::string, int>{{"X 0", 1}}), keys);
  EXPECT_NE(std::string::npos, output.find(":FATAL:log_writer.cc(")) << output;
}

}  // namespace
