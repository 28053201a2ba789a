// Log severities and the logging facility's fixed settings, with the two gates that read them.
// Needs nothing but the language: the debug checks (base/check.h) read their gate here, at the
// bottom of the library, and the facility itself (base/logging.h) sits on top.
#ifndef BASE_LOG_SETTINGS_H_
#define BASE_LOG_SETTINGS_H_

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

// The facility's fixed settings. Nothing changes them; they stay a variable (defined in
// log_settings.cc) so that a statement's gate is one read and one compare.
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

namespace internal {
// The settings' values: g_logging_settings is made from them, and the facility (logging.cc)
// reads them here, so that it compiles the other values' paths away.
// minimum_level, debug_check_state, log_destination, process id, thread id, timestamp,
// tick count, message dialogs, debug UI suppressed.
#ifdef QUORVIN_DEBUG_CHECKS
inline constexpr int kDebugCheckState = 1;  // the checked test tree only
#else
inline constexpr int kDebugCheckState = 0;
#endif
inline constexpr LoggingSettings kFixedLoggingSettings = {
    LOG_INFO, kDebugCheckState, DEST_FILE, false, false, true, false, false, false};
}  // namespace internal

extern const LoggingSettings g_logging_settings;

inline LogSeverity MinimumLogLevel() { return g_logging_settings.minimum_level; }

// The checked test tree only (the test-only definition QUORVIN_DEBUG_CHECKS): debug checks
// are evaluated, and a failed check ends the process with this exit code right after its
// record, so that the test which met it fails, as an assertion-enabled build would. The
// shipped executable and the other test tree never define it: there checks stay off.
constexpr unsigned kFailedCheckExitCode = 0xDC;

inline bool DebugChecksOn() {
  return g_logging_settings.debug_check_state == 1 && MinimumLogLevel() <= LOG_ERROR_REPORT;
}

}  // namespace base

#endif  // BASE_LOG_SETTINGS_H_
