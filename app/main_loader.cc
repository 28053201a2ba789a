// MainDllLoader and the discovery of the installed version.
//
// Every record here names its source "MainLoader" and keeps fixed line numbers, so that the
// records read the same whatever file and line the statements sit on.
#include "app/main_loader.h"

#include <shlwapi.h>

#include <memory>

#include "app/install_util.h"
#include "app/main_module.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/environment.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/version.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"

namespace {

const char kLogSource[] = "MainLoader";
const char kVersionSwitch[] = "draxen-version";
const char kVersionVariable[] = "DRAXEN_VERSION";
const wchar_t kMainModuleName[] = L"Framework.dll";
const wchar_t kMarkerFileName[] = L"Quorvin.exe";
const wchar_t kOptionalVersionValue[] = L"opv";
const wchar_t kVersionValue[] = L"pv";

// GetEnvironmentVariableW reads the version into this many units, terminator included.
constexpr DWORD kVersionBufferUnits = 128;
// The message box's text buffer (MAX_PATH units, zero-filled).
constexpr int kMessageUnits = MAX_PATH;

// Text from outside that is not ASCII is no version: WideToASCII keeps only each unit's low
// byte, so "2.\u0131" would pass as "2.1" and then name a directory that holds no version.
bool IsValidVersionText(const std::wstring& text) {
  return base::IsStringASCII(text) && base::Version(base::WideToASCII(text)).IsValid();
}

// Calls an export with one pointer-sized argument and puts the stack pointer back where it
// was, whatever the callee did with the argument. The exports are documented as cdecl (the
// caller removes the argument), but a module that declares them __stdcall/WINAPI and exports
// them under the plain name removes it itself: after a plain call the stack pointer would be
// 4 bytes off, and whether the launcher survived would depend on how the compiler laid out
// this frame. ESI, which both conventions preserve across a call, keeps the stack pointer; a
// callee that takes no argument ignores the one pushed. The callee gets a 16-byte aligned
// stack, as gcc's code for this target prefers.
int CallExport(void* function, void* argument) {
  int result;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "pushl %[argument]\n\t"
      "call *%[function]\n\t"
      "movl %%esi, %%esp"
      : "=a"(result)
      : [function] "r"(function), [argument] "r"(argument)
      : "ecx", "edx", "esi", "memory", "cc");
  return result;
}

}  // namespace

// The records 131, 141 and 160 insert text from outside the program (a switch value, a
// variable, a path built from registry text); a line feed in it would start a second,
// well-formed record in debug.log, so control units are written as \xHH instead.
std::wstring EscapeControlUnits(const std::wstring& text) {
  static const wchar_t kHexDigits[] = L"0123456789ABCDEF";
  std::wstring escaped;
  escaped.reserve(text.size());
  for (wchar_t unit : text) {
    if ((unit < 0x20 && unit != L'\t') || unit == 0x7F) {
      escaped += L"\\x";
      escaped += kHexDigits[unit >> 4];
      escaped += kHexDigits[unit & 0xF];
    } else {
      escaped += unit;
    }
  }
  return escaped;
}

MainDllLoader::MainDllLoader() : main_module_(nullptr) {}

MainDllLoader::~MainDllLoader() = default;

void MainDllLoader::BeforeEntryCall(const std::wstring&) {}

int MainDllLoader::AfterEntryReturn(int code, const std::wstring&) { return code; }

int MainDllLoader::LaunchMainModule(HINSTANCE instance) {
  std::wstring version;
  std::wstring module_path;
  main_module_ = LoadMainModule(&version, &module_path);
  if (!main_module_) return 2;

  // Published for the module and for every process it starts; empty when the module sat
  // beside the executable. A failure to set it is not looked at.
  std::unique_ptr<base::Environment> environment(base::Environment::Create());
  (void)environment->SetVar(kVersionVariable, base::WideToUTF8(version));

  BeforeEntryCall(module_path);

  int result = 1;
  AVQuorvinFunction entry =
      base::win::GetFunction<AVQuorvinFunction>(main_module_, QUORVIN_ENTRY_EXPORT);
  if (entry) {
    result = AfterEntryReturn(CallExport(reinterpret_cast<void*>(entry), instance), module_path);
  }
  return result;
}

HMODULE MainDllLoader::LoadMainModule(std::wstring* version, std::wstring* module_path) {
  const std::wstring directory = ExecutableDirectory();

  *module_path = directory;
  HMODULE module = LoadFromDirectory(module_path);
  if (module) return module;

  // Read at once, before anything else can change the thread's last error.
  const int error = static_cast<int>(::GetLastError());
  wchar_t message[kMessageUnits] = {};
  ::wsprintfW(message, L"%d", error);
  ::MessageBoxW(nullptr, message, message, 0);

  std::wstring found;
  if (!FindInstallVersion(&found)) return nullptr;

  *module_path = directory + L"\\" + found;
  *version = found;
  module = LoadFromDirectory(module_path);
  if (module) return module;

  LOG_AT(ERROR, kLogSource, 160) << "Failed to load DraxenMain DLL from "
                                 << EscapeControlUnits(*module_path);
  return nullptr;
}

void MainDllLoader::CallRelaunchExport() {
  // With no module loaded there is nothing to look in: the lookup finds nothing (a null
  // module would make GetProcAddress search the executable itself).
  RelaunchQuorvinFunction relaunch =
      base::win::GetFunction<RelaunchQuorvinFunction>(main_module_, QUORVIN_RELAUNCH_EXPORT);
  if (relaunch) {
    (void)CallExport(reinterpret_cast<void*>(relaunch), nullptr);
  } else {
    LOG_AT(ERROR, kLogSource, 208)
        << "Could not find exported function " << QUORVIN_RELAUNCH_EXPORT;
  }
}

bool MainDllLoader::FindInstallVersion(std::wstring* version) {
  const base::CommandLine* command_line = base::CommandLine::Current();
  if (command_line && command_line->HasSwitch(kVersionSwitch)) {
    std::wstring text = command_line->SwitchValue(kVersionSwitch);
    if (IsValidVersionText(text)) {
      *version = text;
      return true;
    }
    // An explicit but bad version is the caller's mistake: no other source is asked.
    LOG_AT(ERROR, kLogSource, 131) << "Invalid command line version: " << EscapeControlUnits(text);
    return false;
  }

  std::wstring text;
  if (ReadVersionVariable(base::ASCIIToWide(kVersionVariable), &text)) {
    if (IsValidVersionText(text)) {
      *version = text;
      return true;
    }
    LOG_AT(ERROR, kLogSource, 141) << "Invalid environment version: " << EscapeControlUnits(text);
  }

  text = RegistryVersion();
  if (text.empty()) {
    LOG_AT(ERROR, kLogSource, 150) << "Could not get AVQuorvin DLL version.";
    return false;
  }
  *version = text;
  return true;
}

std::wstring MainDllLoader::RegistryVersion() {
  const std::wstring subkey = InstallRegistryPath();
  const std::wstring directory = ExecutableDirectory();
  std::wstring text;
  if (ReadInstallVersionValue(directory, subkey, &text)) return text;
  return std::wstring();
}

std::wstring DraxenDllLoader::InstallRegistryPath() { return std::wstring(); }

std::wstring ExecutableDirectory() {
  base::FilePath directory;
  if (!base::PathService::Get(base::DIR_EXE, &directory)) return std::wstring();
  return directory.value();
}

HMODULE LoadFromDirectory(std::wstring* path) {
  // Made current so that a module that looks for files relative to itself finds them.
  // Windows refuses a directory of more than MAX_PATH - 2 units here (the result is not
  // looked at; Wine accepts longer ones).
  ::SetCurrentDirectoryW(path->c_str());
  path->append(L"\\");
  path->append(kMainModuleName);
  // A module path of MAX_PATH units or more fails on Windows (no "\\?\\" form is used):
  // the caller's ordinary failure path then reports it, with the message box and, for the
  // versioned attempt, record 160 naming the path tried. Wine loads such a path anyway.
  return ::LoadLibraryExW(path->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool ReadVersionVariable(const std::wstring& name, std::wstring* text) {
  wchar_t buffer[kVersionBufferUnits];
  // 0: absent or empty. kVersionBufferUnits or more: too long; the call then reports the
  // size it needs and writes nothing.
  DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, kVersionBufferUnits);
  if (length == 0 || length >= kVersionBufferUnits) return false;
  // The value ends at its first NUL, as the system would read it.
  text->assign(buffer, wcsnlen(buffer, length));
  return true;
}

bool ReadInstallVersionValue(const std::wstring& directory, const std::wstring& subkey,
                             std::wstring* text) {
  HKEY root = installer::IsUserLevelInstall(directory) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  // Query access opens an existing key and never creates one. With the empty sub-key the
  // registry opens no new key: it hands back the predefined root handle itself, which the
  // RegistryKey then closes like any other (the system reopens it on its next use).
  base::win::RegistryKey key(root, subkey.c_str(), KEY_QUERY_VALUE);
  if (!key.Valid()) return false;

  const std::wstring marker = directory + L"\\" + kMarkerFileName;
  if (::PathFileExistsW(marker.c_str()) &&
      key.ReadValue(kOptionalVersionValue, text) == ERROR_SUCCESS) {
    return true;
  }
  return key.ReadValue(kVersionValue, text) == ERROR_SUCCESS;
}
