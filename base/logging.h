// Logging: LOG statements and LogMessage, the record they compose and emit.
//
//   LOG(ERROR) << "text " << value;              record of this file and line
//   LOG_AT(ERROR, "MainLoader", 160) << path;     record naming its own source and line
//
// A statement whose gate is closed builds nothing and evaluates none of its operands. The
// debug checks (base/check.h) come with this header; their failed records are emitted here.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <string>

#include "base/check.h"
#include "base/log_settings.h"
#include "base/log_stream.h"
#include "base/strings/utf_string_conversions.h"
#include "base/thread_annotations.h"

namespace base {

namespace internal {
// The log file's lock as the thread-safety analysis names it: the named mutex, or in
// LOCK_MODE_IN_PROCESS the in-process Lock, whichever InitLogLock set up. The file's path and
// handle are set up and used only while it is held.
class CAPABILITY("mutex") LogFileLock {};
extern LogFileLock g_log_file_lock;
}  // namespace internal

// The record's severity name: INFO ... FATAL, VERBOSEn for -n.
std::string SeverityName(LogSeverity severity);

// The log file's default full path: "debug.log" beside the executable.
std::wstring DefaultLogFilePath();

// The log file's lock between writers: LOCK_MODE_MUTEX, what every record asks for, is a
// named mutex shared machine-wide by the processes that write the same file (its name is
// "Global" and a backslash, then the file's path with "/" for each backslash);
// LOCK_MODE_IN_PROCESS is a Lock of this process alone. The first call that succeeds decides;
// later calls do nothing.
enum LogLockMode { LOCK_MODE_MUTEX = 0, LOCK_MODE_IN_PROCESS = 1 };
void InitLogLock(LogLockMode mode);

// The parts of emitting a record: the log file opened (or opened already), the record shown
// to the user (ERROR_REPORT), the fatal stop.
[[nodiscard]] bool OpenLogFile() REQUIRES(internal::g_log_file_lock);
void ShowMessageDialog(const std::string& text);
[[noreturn]] void BreakIntoDebugger();

// One record being composed; its destructor emits it.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // For a failed comparison check: writes "Check failed: " and *check_text, then frees it.
  LogMessage(const char* file, int line, LogSeverity severity, std::string* check_text);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  LogStream& stream() { return stream_; }

 private:
  void WritePrefix();

  LogSeverity severity_;
  LogStream stream_;
  const char* file_;
  int line_;
  // The thread's last error (a DWORD; logging.cc checks that the types agree), kept out of
  // <windows.h>'s reach so that this header does not pull it in.
  unsigned long saved_last_error_;
};

}  // namespace base

// A record of the given numeric severity, source and line. The source is a file path or a
// name of the caller's choosing ("MainLoader"); the record names it after its last separator.
#define LOG_SEVERITY_AT(severity, source, line)                               \
  BASE_LAZY_STREAM(::base::LogMessage((source), (line), (severity)).stream(), \
                   ::base::MinimumLogLevel() <= (severity))

#define LOG_AT(severity, source, line) LOG_SEVERITY_AT(::base::LOG_##severity, source, line)
// Pasted here, not passed on to LOG_AT: an argument passed on is macro-expanded first, and
// <windows.h> defines ERROR as 0.
#define LOG(severity) LOG_SEVERITY_AT(::base::LOG_##severity, __FILE__, __LINE__)
// VLOG(n): severity -n, named VERBOSEn.
#define VLOG(n) LOG_SEVERITY_AT(-(n), __FILE__, __LINE__)

#endif  // BASE_LOGGING_H_
