// Logging and debug checks: LOG statements, DCHECK and its comparison forms, LogMessage.
//
//   LOG(ERROR) << "text " << value;              record of this file and line
//   LOG_AT(ERROR, "MainLoader", 160) << path;     record naming its own source and line
//   DCHECK(condition) << "more";                  evaluated only while debug checks are on
//   DCHECK_EQ(a, b);  DCHECK_GE(a, b);            the same, with " (a vs. b)" in the record
//
// A statement whose gate is closed builds nothing and evaluates none of its operands.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <string>

#include "base/log_stream.h"
#include "base/win/windows_includes.h"

namespace base {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;  // Further verbosity levels are -2, -3, ...
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_ERROR_REPORT = 3;
const LogSeverity LOG_FATAL = 4;

// Destinations of log_destination.
const int DEST_FILE = 1;
const int DEST_DEBUGGER = 2;

enum LogLockMode { LOCK_MODE_MUTEX = 0, LOCK_MODE_IN_PROCESS = 1 };

// The facility's fixed settings. They are defined in logging.cc and nothing changes them;
// they stay variables so that a statement's gate is one read and one compare.
struct LoggingSettings {
  LogSeverity minimum_level;
  int debug_check_state;
  int log_destination;
  bool show_process_id;
  bool show_thread_id;
  bool show_timestamp;
  bool show_tick_count;
  bool message_dialogs_enabled;
  bool debug_ui_suppressed;
};
extern const LoggingSettings g_logging_settings;

inline LogSeverity MinimumLogLevel() { return g_logging_settings.minimum_level; }

inline bool DebugChecksOn() {
  return g_logging_settings.debug_check_state == 1 && MinimumLogLevel() <= LOG_ERROR_REPORT;
}

// The record's severity name: INFO ... FATAL, VERBOSEn for -n.
std::string SeverityName(LogSeverity severity);

// The log file's default full path: "debug.log" beside the executable.
std::wstring DefaultLogFilePath();
void InitLogLock(LogLockMode mode);
bool OpenLogFile();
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
  DWORD saved_last_error_;
};

// Gives the streamed statement the type void, so it fits the second arm of "?:".
class LogMessageVoidify {
 public:
  void operator&(LogStream&) {}
};

// "names (a vs. b)" on the heap, for the LogMessage that takes a check text.
template <typename A, typename B>
std::string* BuildCheckOpText(const A& a, const B& b, const char* names) {
  LogStream stream;
  stream << names << " (" << a << " vs. " << b << ")";
  return new std::string(std::move(stream.str()));
}

// The outcome of a comparison check: true when it held, else the failure's text.
class CheckOpResult {
 public:
  explicit CheckOpResult(std::string* message) : message_(message) {}
  explicit operator bool() const { return message_ == nullptr; }
  std::string* message() const { return message_; }

 private:
  std::string* message_;
};

#define BASE_DEFINE_CHECK_OP_IMPL(name, op)                                    \
  template <typename A, typename B>                                            \
  inline std::string* Check##name##Impl(const A& a, const B& b,                \
                                        const char* names) {                   \
    if (a op b) return nullptr;                                                \
    return BuildCheckOpText(a, b, names);                                      \
  }
BASE_DEFINE_CHECK_OP_IMPL(EQ, ==)
BASE_DEFINE_CHECK_OP_IMPL(NE, !=)
BASE_DEFINE_CHECK_OP_IMPL(LE, <=)
BASE_DEFINE_CHECK_OP_IMPL(LT, <)
BASE_DEFINE_CHECK_OP_IMPL(GE, >=)
BASE_DEFINE_CHECK_OP_IMPL(GT, >)
#undef BASE_DEFINE_CHECK_OP_IMPL

}  // namespace base

// The stream is built only when the condition holds.
#define BASE_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::base::LogMessageVoidify() & (stream)

// A record of the given numeric severity, source path and line.
#define LOG_SEVERITY_AT(severity, file, line)                                  \
  BASE_LAZY_STREAM(::base::LogMessage((file), (line), (severity)).stream(),     \
                   ::base::MinimumLogLevel() <= (severity))

#define LOG_AT(severity, file, line) \
  LOG_SEVERITY_AT(::base::LOG_##severity, file, line)
// Pasted here, not passed on to LOG_AT: an argument passed on is macro-expanded first, and
// <windows.h> defines ERROR as 0.
#define LOG(severity) LOG_SEVERITY_AT(::base::LOG_##severity, __FILE__, __LINE__)
// VLOG(n): severity -n, named VERBOSEn.
#define VLOG(n) LOG_SEVERITY_AT(-(n), __FILE__, __LINE__)

#define DCHECK(condition)                                                      \
  BASE_LAZY_STREAM(::base::LogMessage(__FILE__, __LINE__,                      \
                                      ::base::LOG_ERROR_REPORT).stream()       \
                       << "Check failed: " #condition ". ",                    \
                   ::base::DebugChecksOn() && !(condition))

// The switch, and the inner "if" ending in its own "else", keep a following "else" bound to
// the caller's "if". With debug checks off the operands are not evaluated.
#define DCHECK_OP(name, op, a, b)                                              \
  switch (0)                                                                   \
  case 0:                                                                      \
  default:                                                                     \
    if (::base::CheckOpResult base_check_result_ = ::base::CheckOpResult(     \
            ::base::DebugChecksOn()                                            \
                ? ::base::Check##name##Impl((a), (b), #a " " #op " " #b)       \
                : nullptr))                                                    \
      ;                                                                        \
    else                                                                       \
      ::base::LogMessage(__FILE__, __LINE__, ::base::LOG_ERROR_REPORT,         \
                         base_check_result_.message()).stream()

#define DCHECK_EQ(a, b) DCHECK_OP(EQ, ==, a, b)
#define DCHECK_NE(a, b) DCHECK_OP(NE, !=, a, b)
#define DCHECK_LE(a, b) DCHECK_OP(LE, <=, a, b)
#define DCHECK_LT(a, b) DCHECK_OP(LT, <, a, b)
#define DCHECK_GE(a, b) DCHECK_OP(GE, >=, a, b)
#define DCHECK_GT(a, b) DCHECK_OP(GT, >, a, b)

#endif  // BASE_LOGGING_H_
