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

namespace demo {
namespace {

// The running version, noted at the start (see RememberRunningVersion).
std::wstring g_running_version;

// Paths of up to 32767 units, the most Windows handles.
constexpr DWORD kLongPathUnits = 32768;

std::wstring ExecutablePath() {
  std::wstring path(kLongPathUnits, L'\0');
  // The result is the length without the terminator; equal to the size means cut short.
  DWORD length = ::GetModuleFileNameW(nullptr, &path[0], kLongPathUnits);
  path.resize(length < kLongPathUnits ? length : 0);
  return path;
}

std::wstring DirectoryOf(const std::wstring& path) {
  std::wstring::size_type slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The launcher's own rule for the registry root: a directory inside the Program Files folder
// (its text begins with the folder's, ASCII letters in any case, and goes on with a separator
// or not at all) is a per-machine install; everything else, and a failed lookup, per-user.
HKEY InstallRoot(const std::wstring& directory) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(
          ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
      folder[0] == L'\0') {
    return HKEY_CURRENT_USER;
  }
  std::wstring prefix(folder);
  if (directory.size() < prefix.size()) return HKEY_CURRENT_USER;
  for (std::wstring::size_type i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(directory[i]) != FoldAscii(prefix[i])) return HKEY_CURRENT_USER;
  }
  bool inside = directory.size() == prefix.size() || IsSeparator(prefix.back()) ||
                IsSeparator(directory[prefix.size()]);
  return inside ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// A REG_SZ value directly under the root key; false when it is missing or of another type.
bool ReadRootValue(HKEY root, const wchar_t* name, std::wstring* text) {
  wchar_t buffer[128] = {};
  DWORD type = 0;
  // Leaves room for a terminator the stored data may lack.
  DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
  if (::RegQueryValueExW(root, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  text->assign(buffer);
  return true;
}

// DRAXEN_VERSION as the launcher set it: the version folder the module came from, empty text
// when it sat beside Quorvin.exe (a flat install).
std::wstring LoadedUnderVersion() {
  wchar_t buffer[128] = {};
  DWORD length = ::GetEnvironmentVariableW(L"DRAXEN_VERSION", buffer, 128);
  return length > 0 && length < 128 ? std::wstring(buffer) : std::wstring();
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

// One argument quoted so that CommandLineToArgvW gives it back unchanged: backslashes are
// doubled only where a quote follows them.
void AppendQuoted(const wchar_t* argument, std::wstring* command_line) {
  command_line->push_back(L' ');
  std::wstring text(argument);
  if (!text.empty() && text.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command_line->append(text);
    return;
  }
  command_line->push_back(L'"');
  for (std::wstring::size_type i = 0;; ++i) {
    std::wstring::size_type backslashes = 0;
    while (i < text.size() && text[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == text.size()) {
      command_line->append(backslashes * 2, L'\\');
      break;
    }
    if (text[i] == L'"') {
      command_line->append(backslashes * 2 + 1, L'\\');
    } else {
      command_line->append(backslashes, L'\\');
    }
    command_line->push_back(text[i]);
  }
  command_line->push_back(L'"');
}

}  // namespace

std::wstring RememberRunningVersion() {
  g_running_version = LoadedUnderVersion();
  // A flat install has no version folder: it runs what the installer recorded last.
  if (g_running_version.empty()) g_running_version = InstalledVersion();
  return g_running_version;
}

std::wstring InstalledVersion() {
  std::wstring directory = DirectoryOf(ExecutablePath());
  HKEY root = InstallRoot(directory);
  std::wstring text;
  // The pin counts only where the launcher reads it: in a versioned install, and only while
  // Quorvin.exe itself is the executable's file name.
  bool versioned = !LoadedUnderVersion().empty();
  if (versioned &&
      ::GetFileAttributesW((directory + L"\\Quorvin.exe").c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReadRootValue(root, L"opv", &text)) {
    return text;
  }
  return ReadRootValue(root, L"pv", &text) ? text : std::wstring();
}

}  // namespace demo

extern "C" void RelaunchQuorvinWithNewCommandLineIfNeeded() {
  std::wstring installed = demo::InstalledVersion();
  if (demo::g_running_version.empty() || installed.empty() ||
      installed == demo::g_running_version) {
    return;
  }
  // The same executable path, which still names Quorvin.exe after an installer has moved the
  // running file aside and put the new one in its place.
  std::wstring executable = demo::ExecutablePath();
  if (executable.empty()) return;
  std::wstring command_line = L"\"" + executable + L"\"";
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; arguments && i < count; ++i) {
    if (!demo::IsVersionSwitch(arguments[i])) demo::AppendQuoted(arguments[i], &command_line);
  }
  ::LocalFree(arguments);
  // The child inherits this environment: without this the launcher's DRAXEN_VERSION would
  // send it back to the old version's folder. This process ends right after, so changing its
  // own environment costs nothing.
  ::SetEnvironmentVariableW(L"DRAXEN_VERSION", nullptr);
  // The launcher left the current directory in the old version's folder; a child started
  // there would keep that folder open (and undeletable) on Windows.
  std::wstring directory = demo::DirectoryOf(executable);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (::CreateProcessW(executable.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                       directory.c_str(), &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
}
