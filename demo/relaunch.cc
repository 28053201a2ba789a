// The restart of Quorvin.exe into a newly installed version, as a main module does it.
//
// Quorvin.exe calls RelaunchQuorvinWithNewCommandLineIfNeeded once, on its main thread (COM
// still initialised as a single-threaded apartment), after AVQuorvin has returned and before
// it shuts down. That is the one place where the old version's code no longer runs and the
// process is about to end, so a restart from there leaves nothing of the old version in use
// once this process is gone.
#define QUORVIN_MAIN_MODULE_IMPLEMENTATION
#include "demo/relaunch.h"

// main_module.h brings <windows.h>, which the shell headers below need first.
#include "app/main_module.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wchar.h>

namespace demo {
namespace {

// The running version, noted at the start (see RememberRunningVersion).
wchar_t g_running_version[kVersionUnits];

// Paths of up to 32767 units, the most Windows handles.
constexpr DWORD kLongPathUnits = 32768;
wchar_t g_executable[kLongPathUnits];

// Quorvin.exe's path, or false when the system cut it short.
bool ReadExecutablePath() {
  // The result is the length without the terminator; equal to the size means cut short.
  DWORD length = ::GetModuleFileNameW(nullptr, g_executable, kLongPathUnits);
  return length > 0 && length < kLongPathUnits;
}

// The length of the directory part of a path (up to its last backslash).
size_t DirectoryLength(const wchar_t* path) {
  const wchar_t* slash = wcsrchr(path, L'\\');
  return slash ? static_cast<size_t>(slash - path) : 0;
}

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The launcher's own rule for the registry root: a directory inside the Program Files folder
// (its text begins with the folder's, ASCII letters in any case, and goes on with a separator
// or not at all) is a per-machine install; everything else, and a failed lookup, per-user.
HKEY InstallRoot(const wchar_t* directory, size_t length) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(
          ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
      folder[0] == L'\0') {
    return HKEY_CURRENT_USER;
  }
  size_t prefix = wcslen(folder);
  if (length < prefix) return HKEY_CURRENT_USER;
  for (size_t i = 0; i < prefix; ++i) {
    if (FoldAscii(directory[i]) != FoldAscii(folder[i])) return HKEY_CURRENT_USER;
  }
  bool inside =
      length == prefix || IsSeparator(folder[prefix - 1]) || IsSeparator(directory[prefix]);
  return inside ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// A non-empty REG_SZ value directly under the root key.
bool ReadRootValue(HKEY root, const wchar_t* name, wchar_t (&text)[kVersionUnits]) {
  wchar_t buffer[kVersionUnits] = {};
  DWORD type = 0;
  // Leaves room for a terminator the stored data may lack.
  DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
  if (::RegQueryValueExW(root, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ || buffer[0] == L'\0') {
    return false;
  }
  wcscpy(text, buffer);
  return true;
}

// DRAXEN_VERSION as the launcher set it: the version folder the module came from, empty text
// when it sat beside Quorvin.exe (a flat install).
bool LoadedUnderVersion(wchar_t (&text)[kVersionUnits]) {
  DWORD length = ::GetEnvironmentVariableW(L"DRAXEN_VERSION", text, kVersionUnits);
  if (length == 0 || length >= kVersionUnits) {
    text[0] = L'\0';
    return false;
  }
  return true;
}

// True for the launcher's version switch in any of its forms (--, - or /, any letter case,
// with or without a value): the child must not be held to the old version by it.
bool IsVersionSwitch(const wchar_t* argument) {
  const wchar_t* name = argument;
  if (name[0] == L'-' && name[1] == L'-') {
    name += 2;
  } else if (name[0] == L'-' || name[0] == L'/') {
    name += 1;
  } else {
    return false;
  }
  static const wchar_t kSwitch[] = L"draxen-version";
  for (const wchar_t* s = kSwitch; *s; ++s, ++name) {
    if (FoldAscii(*name) != *s) return false;
  }
  return *name == L'\0' || *name == L'=';
}

// A command line being written into a buffer sized for the worst case up front.
struct CommandLine {
  wchar_t* text;
  size_t length;
  void Put(wchar_t c, size_t count = 1) {
    while (count-- > 0) text[length++] = c;
  }
};

// One argument quoted so that CommandLineToArgvW gives it back unchanged: backslashes are
// doubled only where a quote follows them. At most 2 * length + 3 units.
void AppendQuoted(const wchar_t* argument, CommandLine* line) {
  line->Put(L' ');
  if (argument[0] != L'\0' && !wcspbrk(argument, L" \t\n\v\"")) {
    for (const wchar_t* c = argument; *c; ++c) line->Put(*c);
    return;
  }
  line->Put(L'"');
  for (const wchar_t* c = argument;; ++c) {
    size_t backslashes = 0;
    while (*c == L'\\') {
      ++c;
      ++backslashes;
    }
    if (*c == L'\0') {
      line->Put(L'\\', backslashes * 2);
      break;
    }
    line->Put(L'\\', *c == L'"' ? backslashes * 2 + 1 : backslashes);
    line->Put(*c);
  }
  line->Put(L'"');
}

}  // namespace

const wchar_t* RememberRunningVersion() {
  // A flat install has no version folder: it runs what the installer recorded last.
  if (!LoadedUnderVersion(g_running_version) && !InstalledVersion(g_running_version)) {
    g_running_version[0] = L'\0';
  }
  return g_running_version;
}

bool InstalledVersion(wchar_t (&version)[kVersionUnits]) {
  if (!ReadExecutablePath()) return false;
  size_t directory = DirectoryLength(g_executable);
  HKEY root = InstallRoot(g_executable, directory);
  // The pin counts only where the launcher reads it: in a versioned install, and only while
  // Quorvin.exe itself is the executable's file name.
  wchar_t loaded[kVersionUnits];
  static wchar_t marker[kLongPathUnits];
  bool has_marker = directory + 13 < kLongPathUnits;
  if (has_marker) {
    wcsncpy(marker, g_executable, directory);
    wcscpy(marker + directory, L"\\Quorvin.exe");
    has_marker = ::GetFileAttributesW(marker) != INVALID_FILE_ATTRIBUTES;
  }
  if (LoadedUnderVersion(loaded) && has_marker && ReadRootValue(root, L"opv", version)) {
    return true;
  }
  return ReadRootValue(root, L"pv", version);
}

}  // namespace demo

extern "C" void RelaunchQuorvinWithNewCommandLineIfNeeded() {
  wchar_t installed[demo::kVersionUnits];
  if (demo::g_running_version[0] == L'\0' || !demo::InstalledVersion(installed) ||
      wcscmp(installed, demo::g_running_version) == 0) {
    return;
  }
  // The same executable path (read by InstalledVersion), which still names Quorvin.exe after
  // an installer has moved the running file aside and put the new one in its place.
  const wchar_t* executable = demo::g_executable;
  const wchar_t* own = ::GetCommandLineW();
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(own, &count);
  // Each argument comes from the command line and needs at most twice its units plus three.
  size_t capacity = wcslen(executable) + 3 + 2 * wcslen(own) + 3 * (count > 0 ? count : 0) + 1;
  demo::CommandLine line = {
      static_cast<wchar_t*>(::HeapAlloc(::GetProcessHeap(), 0, capacity * sizeof(wchar_t))), 0};
  if (!line.text) {
    ::LocalFree(arguments);
    return;
  }
  line.Put(L'"');
  for (const wchar_t* c = executable; *c; ++c) line.Put(*c);
  line.Put(L'"');
  for (int i = 1; arguments && i < count; ++i) {
    if (!demo::IsVersionSwitch(arguments[i])) demo::AppendQuoted(arguments[i], &line);
  }
  line.Put(L'\0');
  ::LocalFree(arguments);
  // The child inherits this environment: without this the launcher's DRAXEN_VERSION would
  // send it back to the old version's folder. This process ends right after, so changing its
  // own environment costs nothing.
  ::SetEnvironmentVariableW(L"DRAXEN_VERSION", nullptr);
  // The launcher left the current directory in the old version's folder; a child started
  // there would keep that folder open (and undeletable) on Windows.
  static wchar_t directory[demo::kLongPathUnits];
  size_t directory_length = demo::DirectoryLength(executable);
  wcsncpy(directory, executable, directory_length);
  directory[directory_length] = L'\0';
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (::CreateProcessW(executable, line.text, nullptr, nullptr, FALSE, 0, nullptr, directory,
                       &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::HeapFree(::GetProcessHeap(), 0, line.text);
}
