// Helpers shared by the test programs and the bench.
#include "tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/files/file_util.h"
#include "base/win/registry.h"

#include <shlwapi.h>  // SHDeleteKeyW; after <windows.h>, whose settings it relies on.

namespace test {

// Names come from the process id, the tick count and a process-wide counter, so two objects made
// in the same tick still differ; up to 1000 names are tried, and if every CreateDirectoryW fails
// path_ stays empty and the destructor deletes nothing. The trailing backslash GetTempPathW
// returns is dropped because each name starts with its own.
ScopedTempDir::ScopedTempDir() {
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp, length);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  static std::atomic<long> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    wchar_t name[64];
    wsprintfW(name, L"\\qvtest_%lu_%lu_%ld", ::GetCurrentProcessId(), ::GetTickCount(), ++counter);
    std::wstring candidate = base + name;
    // Fails on a name that already exists, among other errors, so the next attempt takes a new
    // counter value.
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
}

// An empty path means no directory was made, so there is nothing to remove.
ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) DeleteTree(path_);
}

std::wstring ScopedTempDir::Child(const std::wstring& relative) const {
  return path_ + L"\\" + relative;
}

// The buffer holds 32768 units, the longest extended-length path; the returned length excludes the
// NUL, and a failure (0) gives empty text.
std::wstring ExecutablePath() {
  wchar_t buffer[32768];
  DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, length);
}

std::wstring ExecutableDirectory() {
  base::FilePath directory;
  return base::ExecutableDirectory(&directory) ? directory.value() : std::wstring();
}

// FILE_SHARE_WRITE lets a file that another process still has open for writing be read. contents
// is cleared only once the file opens; a failed seek then returns false with contents empty.
// Offset 0 skips the seek, and an offset past the end reads nothing and still returns true.
bool ReadFileBytes(const std::wstring& path, std::string* contents, LONGLONG offset) {
  base::win::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return false;
  contents->clear();
  LARGE_INTEGER position;
  position.QuadPart = offset;
  if (offset && !::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN)) return false;
  char buffer[65536];
  DWORD read = 0;
  // Ends at end of file (read == 0) or on a read error; bytes appended before an error are kept
  // and the result is still true.
  while (::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    contents->append(buffer, read);
  }
  return true;
}

// CREATE_ALWAYS truncates an existing file; a short write returns false.
bool WriteFileBytes(const std::wstring& path, const std::string& contents) {
  base::win::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return false;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written,
                        nullptr);
  return ok && written == contents.size();
}

// Recurses on the parent first; cut > 2 stops at a drive root, so for "C:\a\b" it recurses into
// "C:\a" (cut 4), whose cut of 2 ends the descent. Any existing entry, a file included, counts as
// success, and the parent's result is ignored: only the last CreateDirectoryW decides.
bool CreateDirectoryTree(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut > 2) CreateDirectoryTree(path.substr(0, cut));
  return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
}

// Depth-first; every error is ignored, and a missing path just makes FindFirstFileW and
// RemoveDirectoryW fail quietly.
void DeleteTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  base::win::ScopedFindHandle search(::FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search.is_valid()) {
    do {
      std::wstring name = found.cFileName;
      // Skipping these keeps the recursion from re-entering the directory itself or its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search.get(), &found));
    search.reset();  // Closed before the directory itself is removed.
  }
  ::RemoveDirectoryW(path.c_str());
}

// ---- Child processes ----------------------------------------------------------------------

ChildProcess::~ChildProcess() {
  // A zero wait only tests whether the child still runs; after TerminateProcess it waits up to 5 s
  // for the end.
  if (process_.is_valid() && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

namespace {

// A pipe whose read end this process keeps and whose write end only a child inherits.
bool CreateChildPipe(SECURITY_ATTRIBUTES* inheritable, base::win::ScopedHandle* read_end,
                     base::win::ScopedHandle* write_end) {
  // The security attributes make both ends inheritable; clearing the flag on the read end leaves
  // the child only the write end.
  if (!::CreatePipe(read_end->receive(), write_end->receive(), inheritable, 0)) return false;
  return ::SetHandleInformation(read_end->get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// Appends what the pipe holds now, without waiting for more.
void DrainPipe(const base::win::ScopedHandle& pipe, std::string* output) {
  DWORD available = 0;
  // PeekNamedPipe reports the bytes waiting, and reading no more than that keeps ReadFile from
  // blocking. The loop ends when the pipe is empty, when peeking fails (for example once every
  // write end is closed and the data read) or when a read fails.
  while (pipe.is_valid() && ::PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[4096];
    DWORD read = 0;
    if (!::ReadFile(pipe.get(), buffer, std::min<DWORD>(available, sizeof(buffer)), &read,
                    nullptr) ||
        read == 0) {
      break;
    }
    output->append(buffer, read);
  }
}

}  // namespace

// Clears all state first, so one object can be started again.
bool ChildProcess::Start(const std::wstring& command_line, const ChildOptions& options) {
  process_.reset();
  error_pipe_.reset();
  output_pipe_.reset();
  standard_error_.clear();
  standard_output_.clear();

  // One inheritable descriptor serves both pipes and the null device, so the child can use each
  // handle it is given.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  base::win::ScopedHandle error_write_end;
  base::win::ScopedHandle output_write_end;
  base::win::ScopedFileHandle null_device;
  const bool redirect = options.capture_standard_error || options.capture_standard_output;
  if (redirect) {
    if ((options.capture_standard_error &&
         !CreateChildPipe(&inheritable, &error_pipe_, &error_write_end)) ||
        (options.capture_standard_output &&
         !CreateChildPipe(&inheritable, &output_pipe_, &output_write_end))) {
      return false;
    }
    // Opened whenever either stream is captured, since STARTF_USESTDHANDLES needs all three
    // handles.
    null_device.reset(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    0, nullptr));
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device.get();
    startup.hStdOutput =
        options.capture_standard_output ? output_write_end.get() : null_device.get();
    startup.hStdError = options.capture_standard_error ? error_write_end.get() : null_device.get();
  }
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> text(command_line.begin(), command_line.end());
  // CreateProcessW needs NUL-terminated text.
  text.push_back(L'\0');
  PROCESS_INFORMATION info = {};
  // Handles are inherited only when redirecting. The environment block holds wchar_t, hence
  // CREATE_UNICODE_ENVIRONMENT.
  const BOOL created = ::CreateProcessW(
      options.program.empty() ? nullptr : options.program.c_str(), text.data(), nullptr, nullptr,
      redirect ? TRUE : FALSE, options.environment_block ? CREATE_UNICODE_ENVIRONMENT : 0,
      options.environment_block ? const_cast<wchar_t*>(options.environment_block->data()) : nullptr,
      options.current_directory.empty() ? nullptr : options.current_directory.c_str(), &startup,
      &info);
  // Once the child holds its copies of the write ends, the pipes end when the child does.
  error_write_end.reset();
  output_write_end.reset();
  // Closing the read ends too means no pipe outlives the failure, and process_ stays invalid, so
  // Wait returns -1.
  if (!created) {
    error_pipe_.reset();
    output_pipe_.reset();
    return false;
  }
  // Only the process handle is kept; the thread handle closes at the end of this scope.
  base::win::ScopedHandle thread(info.hThread);
  process_.reset(info.hProcess);
  return true;
}

void ChildProcess::Drain() {
  DrainPipe(error_pipe_, &standard_error_);
  DrainPipe(output_pipe_, &standard_output_);
}

// With a pipe, it waits in 10 ms slices and drains between them, so a child writing more than the
// pipe holds is not blocked. waited counts slices: with timeout_ms 25, the waits end after 10, 20
// and 30 counted, making four waits of about 40 ms. Without pipes it makes a single wait of
// timeout_ms.
int ChildProcess::Wait(DWORD timeout_ms) {
  if (!process_.is_valid()) return -1;
  const DWORD kPollMs = 10;
  DWORD waited = 0;
  const bool polling = error_pipe_.is_valid() || output_pipe_.is_valid();
  DWORD wait = WAIT_TIMEOUT;
  while ((wait = ::WaitForSingleObject(process_.get(), polling ? kPollMs : timeout_ms)) ==
             WAIT_TIMEOUT &&
         polling && waited < timeout_ms) {
    Drain();
    waited += kPollMs;
  }
  // Picks up whatever was written between the last slice and the child's end.
  Drain();
  // Covers a timeout and a failed wait alike; the exit code is then not read.
  if (wait != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
    return -1;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_.get(), &code)) return -1;
  return static_cast<int>(code);
}

// Nothing is captured, so the child uses this process's streams.
int RunProcess(const std::wstring& command_line, DWORD timeout_ms,
               const std::wstring& current_directory) {
  ChildOptions options;
  options.current_directory = current_directory;
  ChildProcess child;
  if (!child.Start(command_line, options)) return -1;
  return child.Wait(timeout_ms);
}

// Adds the quotes only; the text goes in as it is.
std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

// ---- Threads ------------------------------------------------------------------------------

namespace {

// One slot per thread; slots is sized before any thread starts, so each &slots[i] stays valid
// while the threads read it.
struct RaceThread {
  HANDLE start;
  const std::function<void(int)>* body;
  int index;
};

DWORD WINAPI RunRaceThread(void* parameter) {
  RaceThread* thread = static_cast<RaceThread*>(parameter);
  ::WaitForSingleObject(thread->start, INFINITE);
  (*thread->body)(thread->index);
  return 0;
}

}  // namespace

// A count of zero or less starts nothing and returns true. A thread that fails to start is skipped
// and the rest still run. Since the event is manual-reset and stays set, a thread that reaches its
// wait after the 50 ms still runs. Waiting for all threads before returning keeps body and slots
// alive while they are used.
bool RaceThreads(int count, const std::function<void(int index)>& body) {
  base::win::ScopedHandle start(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!start.is_valid()) return false;
  std::vector<RaceThread> slots(count);
  std::vector<base::win::ScopedHandle> threads;
  std::vector<HANDLE> handles;
  bool all_started = true;
  for (int i = 0; i < count; ++i) {
    slots[i] = RaceThread{start.get(), &body, i};
    HANDLE thread = ::CreateThread(nullptr, 0, &RunRaceThread, &slots[i], 0, nullptr);
    if (!thread) {
      all_started = false;
      continue;
    }
    threads.emplace_back(thread);
    handles.push_back(thread);
  }
  ::Sleep(50);  // Lets every thread reach its wait, so that the start is one.
  ::SetEvent(start.get());
  // At most MAXIMUM_WAIT_OBJECTS handles per wait.
  for (size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
    // With 100 threads and MAXIMUM_WAIT_OBJECTS of 64, the batches are 64 and 36.
    const DWORD batch =
        static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
    ::WaitForMultipleObjects(batch, handles.data() + first, TRUE, INFINITE);
  }
  return all_started;
}

// ---- Process-wide settings for a scope ------------------------------------------------------

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value)
    : name_(name) {
  // 32767 units: the longest value an environment variable can hold, with its NUL.
  std::vector<wchar_t> old(32767);
  ::SetLastError(ERROR_SUCCESS);
  DWORD length = ::GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
  // 0 both for a missing variable and for empty text; only the former sets the error.
  had_value_ = length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // length excludes the NUL; the min clamps the case where the call reports a required size larger
  // than the buffer.
  old_value_.assign(old.data(), std::min<DWORD>(length, static_cast<DWORD>(old.size())));
  Set(value);
}

// A null value removes the variable. The value restored is the one from before construction, not
// the last one given to Set.
ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  ::SetEnvironmentVariableW(name_, had_value_ ? old_value_.c_str() : nullptr);
}

void ScopedEnvironmentVariable::Set(const std::wstring& value) {
  ::SetEnvironmentVariableW(name_, value.c_str());
}

// Any existing key is deleted first, so no earlier values linger; the destructor removes the whole
// key, so a key present before construction is not restored.
ScopedWineVersion::ScopedWineVersion(const std::wstring& exe_name, const std::wstring& version)
    : key_path_(L"Software\\Wine\\AppDefaults\\" + exe_name) {
  ::SHDeleteKeyW(HKEY_CURRENT_USER, key_path_.c_str());
  base::win::RegistryKey key(HKEY_CURRENT_USER, key_path_.c_str(), KEY_SET_VALUE);
  if (!key.Valid()) return;
  // The size includes the NUL: "win7" gives 5 units, 10 bytes.
  const DWORD bytes = static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t));
  set_ = ::RegSetValueExW(key.Handle(), L"Version", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(version.c_str()), bytes) == ERROR_SUCCESS;
}

ScopedWineVersion::~ScopedWineVersion() { ::SHDeleteKeyW(HKEY_CURRENT_USER, key_path_.c_str()); }

// ---- Log records ----------------------------------------------------------------------------

namespace {

// Accepts exactly count decimal digits starting at at; *value changes only on success, and a count
// of 0 gives 0.
bool ReadDigits(const std::string& text, size_t at, size_t count, int* value) {
  if (at + count > text.size()) return false;
  int result = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

}  // namespace

bool ParseLogRecord(const std::string& line, LogRecord* record) {
  LogRecord r;
  // "[" MMDD "/" HHMMSS ":"
  if (line.size() < 13 || line[0] != '[' || !ReadDigits(line, 1, 2, &r.month) ||
      !ReadDigits(line, 3, 2, &r.day) || line[5] != '/' || !ReadDigits(line, 6, 2, &r.hour) ||
      !ReadDigits(line, 8, 2, &r.minute) || !ReadDigits(line, 10, 2, &r.second) ||
      line[12] != ':') {
    return false;
  }
  // The day is checked only against 1 to 31, whatever the month; a second of 60 is allowed.
  if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31 || r.hour > 23 || r.minute > 59 ||
      r.second > 60) {
    return false;
  }
  // SEVERITY ":" file "(" line ")] " message; the file name holds no ":" or "(".
  const size_t severity_end = line.find(':', 13);
  if (severity_end == std::string::npos) return false;
  r.severity = line.substr(13, severity_end - 13);
  const size_t open = line.find('(', severity_end + 1);
  const size_t close = line.find(")] ", severity_end + 1);
  // close < open + 2 rejects "()" with no digits, as well as a ")] " that comes before the "(".
  if (open == std::string::npos || close == std::string::npos || close < open + 2) return false;
  r.file = line.substr(severity_end + 1, open - severity_end - 1);
  // Because severity_end is the first colon, a later one would sit in the file part, as in
  // "INFO:C:\x(1)"; such a line is rejected.
  if (r.severity.empty() || r.file.find(':') != std::string::npos) return false;
  if (!ReadDigits(line, open + 1, close - open - 1, &r.line)) return false;
  // The message is everything after the first ")] ", may be empty and may itself contain ")] ".
  r.message = line.substr(close + 3);
  *record = r;
  return true;
}

}  // namespace test
