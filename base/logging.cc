// LogMessage and the log file: composing records, and writing each to standard error and to
// "debug.log" under the machine-wide mutex named after the file.
#include "base/logging.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <type_traits>

#include "base/files/file_util.h"
#include "base/lock.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

namespace base {

namespace internal {
LogFileLock g_log_file_lock;
}  // namespace internal

static_assert(std::is_same<DWORD, unsigned long>::value,
              "LogMessage keeps the last error as the DWORD it is");

namespace {

// The longest name Windows documents for a named object (Wine accepts longer ones).
constexpr size_t kMaxObjectNameUnits = MAX_PATH;
// How much of a FATAL record is kept on the stack for a crash dump.
constexpr size_t kFatalRecordCopyBytes = 1024;

// Log file state. The mutex and file handles and the path live as long as the process:
// nothing closes or frees them, so that a record written during shutdown still finds them.
// Each is published with a compare-and-exchange, so that two threads setting them up at once
// keep one and the loser closes its own. The mode and the ready flag are atomic too: any
// thread's first record may set them up while another reads them. The flag is set last, with
// release order, so a thread that sees it set also sees the mode and the lock it describes.
// Two threads asking for different modes at once is not supported: the mode read afterwards
// is the last one stored (every caller in the system asks for LOCK_MODE_MUTEX).
std::atomic<bool> g_log_lock_ready{false};
std::atomic<LogLockMode> g_log_lock_mode{LOCK_MODE_MUTEX};
std::atomic<HANDLE> g_log_mutex{nullptr};  // none: null
std::atomic<Lock*> g_log_in_process_lock{nullptr};
std::atomic<std::wstring*> g_log_file_path GUARDED_BY(internal::g_log_file_lock){nullptr};
std::atomic<HANDLE> g_log_file_handle GUARDED_BY(internal::g_log_file_lock){nullptr};  // none: null

// Puts value into the empty slot; returns what the slot holds afterwards: value, or what
// another thread published first (then the caller disposes of its own).
template <typename T>
T* PublishPointer(std::atomic<T*>* slot, T* value) {
  T* expected = nullptr;
  if (slot->compare_exchange_strong(expected, value, std::memory_order_acq_rel)) return value;
  return expected;
}

// name inside the executable's directory, or name alone (a file of the current directory)
// when the system cannot give the executable's path. The path is read whole, however long: a
// directory is never taken from a path the system cut short.
//   C:\dir + debug.log => C:\dir\debug.log     C:\ + debug.log => C:\debug.log
std::wstring BesideTheExecutable(const wchar_t* name) {
  FilePath directory;
  if (!ExecutableDirectory(&directory)) return name;
  return directory.Append(name).value();
}

// The mutex's name: "Global\" and the log file's path with "/" for "\" (a "\" after the
// namespace prefix would name a further namespace). Windows documents MAX_PATH units as the
// longest object name, so a longer name keeps the path's tail, which tells folders apart
// best: two folders that share it merely share a lock. Wine would accept the whole name.
std::wstring LogMutexName() {
  static const wchar_t kPrefix[] = L"Global\\";
  const size_t prefix_units = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
  std::wstring path = DefaultLogFilePath();
  for (wchar_t& unit : path) {
    if (unit == L'\\') unit = L'/';
  }
  const size_t max_path_units = kMaxObjectNameUnits - prefix_units;
  if (path.size() > max_path_units) path.erase(0, path.size() - max_path_units);
  return kPrefix + path;
}

// Moves to the end of the file with a 64-bit position: without a high part, SetFilePointer
// fails on Windows once the end lies beyond 4 GiB (leaving the position where it was, so a
// record would overwrite the file's start). Wine moves there anyway. Its result is not needed:
// a failed move leaves nothing better to do.
void MoveToEnd(HANDLE file) {
  LONG high = 0;
  (void)::SetFilePointer(file, 0, &high, FILE_END);
}

// Opens an existing file without truncating it, or creates it.
win::ScopedFileHandle OpenLogFileAt(const wchar_t* path) {
  // A path of MAX_PATH units or more (an executable in a deep folder) fails on Windows, as
  // no "\\?\\" form is used, and the caller falls back to ".\\debug.log"; Wine opens it.
  return win::ScopedFileHandle(::CreateFileW(path, GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Holds the log lock for a scope. A failed wait (no mutex) holds nothing and the record is
// written unguarded, as it would be if the mutex could never be made.
class [[nodiscard]] SCOPED_CAPABILITY ScopedLogLock {
 public:
  // Which lock is taken depends on the mode, so the analysis is told the outcome instead.
  ScopedLogLock() ACQUIRE(internal::g_log_file_lock) NO_THREAD_SAFETY_ANALYSIS {
    Lock* in_process_lock = g_log_in_process_lock.load(std::memory_order_acquire);
    HANDLE mutex = g_log_mutex.load(std::memory_order_acquire);
    if (g_log_lock_mode.load(std::memory_order_acquire) == LOCK_MODE_IN_PROCESS &&
        in_process_lock) {
      in_process_lock->Enter();
      entered_lock_ = in_process_lock;
    } else if (mutex) {
      // WAIT_ABANDONED: a writer died holding the mutex; ownership passes to this thread.
      // The file stays usable (each record is one write), so it counts as acquired.
      DWORD result = ::WaitForSingleObject(mutex, INFINITE);
      if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) owned_mutex_ = mutex;
    }
  }
  ~ScopedLogLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (owned_mutex_) (void)::ReleaseMutex(owned_mutex_);
    if (entered_lock_) entered_lock_->Leave();
  }
  ScopedLogLock(const ScopedLogLock&) = delete;
  ScopedLogLock& operator=(const ScopedLogLock&) = delete;

 private:
  HANDLE owned_mutex_ = nullptr;
  Lock* entered_lock_ = nullptr;
};

// Takes the copy's address so that the copy is kept on the stack for a crash dump.
__attribute__((noinline)) void Alias(const void* pointer) {
  asm volatile("" : : "r"(pointer) : "memory");
}

void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

// Standard error is a text stream; fputs stops at a zero byte as a "%s" write would. A failed
// write has nowhere to be reported.
void WriteToStandardError(const std::string& record) {
  (void)std::fputs(record.c_str(), stderr);
  (void)std::fflush(stderr);
}

// A failed check's record: a LogMessage at ERROR_REPORT, emitted when it is deleted.
class LoggedCheckRecord : public internal::CheckRecord {
 public:
  // check_text: null, or the comparison's text, which the record takes and frees.
  LoggedCheckRecord(const char* file, int line, std::string* check_text)
      : message_(check_text ? std::make_unique<LogMessage>(file, line, LOG_ERROR_REPORT, check_text)
                            : std::make_unique<LogMessage>(file, line, LOG_ERROR_REPORT)) {}
  ~LoggedCheckRecord() override {
    message_.reset();
#ifdef QUORVIN_DEBUG_CHECKS
    // The checked test tree: the record is out (standard error flushed, the file written);
    // stop at once, with no exit callbacks that could hide the failure or trip over the
    // broken invariant, so that the test which met it fails.
    ::TerminateProcess(::GetCurrentProcess(), kFailedCheckExitCode);
#endif
  }
  LogStream& stream() override { return message_->stream(); }

 private:
  std::unique_ptr<LogMessage> message_;
};

internal::CheckRecord* MakeLoggedCheckRecord(const char* file, int line, std::string* check_text) {
  return new LoggedCheckRecord(file, line, check_text);
}

}  // namespace

// Installs the failed checks' record maker at the first constructor priority, before every
// static initialiser of default priority, so that a check failing in one of them already
// makes this record. The linker is told to keep this function (base/CMakeLists.txt), so that
// a program that links logging but never logs still gets it.
extern "C" __attribute__((constructor(101))) void QuorvinInstallCheckRecordMaker() {
  internal::SetCheckRecordMaker(&MakeLoggedCheckRecord);
}

// INFO ... FATAL; -n => VERBOSEn.
std::string SeverityName(LogSeverity severity) {
  static const char* const kNames[] = {"INFO", "WARNING", "ERROR", "ERROR_REPORT", "FATAL"};
  if (severity < 0) {
    LogStream name;
    name << "VERBOSE" << (0ULL - static_cast<unsigned long long>(static_cast<long long>(severity)));
    return std::move(name.str());
  }
  if (severity <= LOG_FATAL) return kNames[severity];
  // No severity above FATAL exists; a stray value still gives a readable record.
  return "UNKNOWN";
}

std::wstring DefaultLogFilePath() { return BesideTheExecutable(L"debug.log"); }

void InitLogLock(LogLockMode mode) {
  if (g_log_lock_ready.load(std::memory_order_acquire)) return;
  g_log_lock_mode.store(mode, std::memory_order_release);
  if (mode == LOCK_MODE_MUTEX) {
    if (!g_log_mutex.load(std::memory_order_acquire)) {
      // Opens the mutex when another process made it first. Null on failure; the next
      // record tries again.
      win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, LogMutexName().c_str()));
      if (!mutex.is_valid()) return;
      // Published, the handle lives as long as the process; a loser's copy is closed.
      if (PublishPointer(&g_log_mutex, mutex.get()) == mutex.get()) (void)mutex.release();
    }
  } else if (!g_log_in_process_lock.load(std::memory_order_acquire)) {
    Lock* lock = new Lock;
    if (PublishPointer(&g_log_in_process_lock, lock) != lock) delete lock;
  }
  g_log_lock_ready.store(true, std::memory_order_release);
}

bool OpenLogFile() {
  if (g_log_file_handle.load(std::memory_order_acquire)) return true;
  std::wstring* path = g_log_file_path.load(std::memory_order_acquire);
  if (!path) {
    std::wstring* built = new std::wstring(DefaultLogFilePath());
    path = PublishPointer(&g_log_file_path, built);
    if (path != built) delete built;
  }
  win::ScopedFileHandle file = OpenLogFileAt(path->c_str());
  if (!file.is_valid()) file = OpenLogFileAt(L".\\debug.log");
  if (!file.is_valid()) return false;
  // Published, the handle lives as long as the process; a loser's copy is closed. Each
  // write moves to the end under the lock, so nothing is moved here.
  if (PublishPointer(&g_log_file_handle, file.get()) == file.get()) (void)file.release();
  return true;
}

void ShowMessageDialog(const std::string& text) {
  if (text.empty() || !internal::kFixedLoggingSettings.message_dialogs_enabled) return;
  // Beside the executable, from its whole path. Windows refuses to start an application
  // path of MAX_PATH units or more, and the message box below stands in.
  std::wstring program = BesideTheExecutable(L"debug_message.exe");
  std::wstring command_line = UTF8ToWide(text);
  if (command_line.empty()) return;

  STARTUPINFOW startup_info;
  std::memset(&startup_info, 0, sizeof(startup_info));
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info;
  std::memset(&process_info, 0, sizeof(process_info));
  // The text is the whole command line, with no program name in front; CreateProcessW may
  // write into the command-line buffer, so it gets the string's own storage.
  if (::CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup_info, &process_info)) {
    win::ScopedHandle process(process_info.hProcess);
    win::ScopedHandle thread(process_info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    return;
  }
  ::MessageBoxW(nullptr, command_line.c_str(), L"Fatal error", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void BreakIntoDebugger() {
  if (!internal::kFixedLoggingSettings.debug_ui_suppressed) {
    // With a debugger attached execution stops here; without one the process ends through
    // the system's unhandled-exception path.
    asm volatile("int3");
  }
  // Ends the process at once: no exit callbacks, no static destructors.
  ::TerminateProcess(::GetCurrentProcess(), 1);
  ::ExitProcess(1);
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity), file_(file), line_(line), saved_last_error_(::GetLastError()) {
  WritePrefix();
  // The statement's own operands come after the prefix and may read the last error
  // (LOG(ERROR) << ::GetLastError()): they see the caller's value, not the prefix's.
  ::SetLastError(saved_last_error_);
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity, std::string* check_text)
    : severity_(severity), file_(file), line_(line), saved_last_error_(::GetLastError()) {
  WritePrefix();
  stream_ << "Check failed: " << *check_text;
  delete check_text;
  ::SetLastError(saved_last_error_);
}

// [MMDD/HHMMSS:SEVERITY:file(line)] ; the process id, thread id and tick count items are
// off in the fixed settings.
void LogMessage::WritePrefix() {
  std::string& text = stream_.str();
  text.reserve(128);
  text.push_back('[');
  if (internal::kFixedLoggingSettings.show_process_id) {
    stream_ << static_cast<long long>(::GetCurrentProcessId()) << ':';
  }
  if (internal::kFixedLoggingSettings.show_thread_id) {
    stream_ << static_cast<unsigned long long>(::GetCurrentThreadId()) << ':';
  }
  if (internal::kFixedLoggingSettings.show_timestamp) {
    std::time_t now = std::time(nullptr);
    // The C runtime keeps localtime's result per thread on Windows.
    const std::tm* local = std::localtime(&now);
    if (local) {
      AppendTwoDigits(text, local->tm_mon + 1);
      AppendTwoDigits(text, local->tm_mday);
      text.push_back('/');
      AppendTwoDigits(text, local->tm_hour);
      AppendTwoDigits(text, local->tm_min);
      AppendTwoDigits(text, local->tm_sec);
    }
    text.push_back(':');
  }
  if (internal::kFixedLoggingSettings.show_tick_count) {
    stream_ << static_cast<unsigned long long>(::GetTickCount()) << ':';
  }
  stream_ << SeverityName(severity_) << ':';
  if (file_) {
    const char* name = file_;
    for (const char* p = file_; *p; ++p) {
      if (*p == '\\' || *p == '/') name = p + 1;
    }
    stream_ << name;
  }
  stream_ << '(' << line_ << ")] ";
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  const std::string& record = stream_.str();

  if (internal::kFixedLoggingSettings.log_destination & DEST_DEBUGGER) {
    ::OutputDebugStringA(record.c_str());
    WriteToStandardError(record);
  } else if (severity_ >= LOG_ERROR) {
    WriteToStandardError(record);
  }

  if (internal::kFixedLoggingSettings.log_destination & DEST_FILE) {
    InitLogLock(LOCK_MODE_MUTEX);
    ScopedLogLock hold;
    if (OpenLogFile()) {
      // The end is found under the lock, so writers of other processes never overwrite
      // each other; one WriteFile keeps the record whole. Its result is not needed.
      HANDLE file = g_log_file_handle.load(std::memory_order_acquire);
      MoveToEnd(file);
      DWORD written = 0;
      (void)::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    }
  }

  if (severity_ == LOG_FATAL) {
    char copy[kFatalRecordCopyBytes];
    size_t count = record.size() < sizeof(copy) ? record.size() : sizeof(copy);
    std::memcpy(copy, record.data(), count);
    Alias(copy);
    BreakIntoDebugger();
  } else if (severity_ == LOG_ERROR_REPORT) {
    ShowMessageDialog(record);
  }

  ::SetLastError(saved_last_error_);
}

}  // namespace base
