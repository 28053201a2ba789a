// MainDllLoader: finds, loads and runs the application's main module "Framework.dll".
//
// The module is looked for beside the executable first; when that fails the user is shown
// the error number and the module is looked for in <exe dir>\<installed version>, the version
// coming from the switch "draxen-version", the variable "DRAXEN_VERSION" or the registry.
#ifndef APP_MAIN_LOADER_H_
#define APP_MAIN_LOADER_H_

#include <string>

#include "base/win/windows_includes.h"

class MainDllLoader {
 public:
  MainDllLoader();
  // Does not unload the main module: it stays mapped until the process ends.
  virtual ~MainDllLoader();
  MainDllLoader(const MainDllLoader&) = delete;
  MainDllLoader& operator=(const MainDllLoader&) = delete;

  // 2 when no main module could be loaded, 1 when it has no "AVQuorvin" export, otherwise
  // AfterEntryReturn of the entry's result.
  int LaunchMainModule(HINSTANCE instance);

  // Calls the module's "RelaunchQuorvinWithNewCommandLineIfNeeded", or logs its absence.
  void CallRelaunchExport();

 protected:
  // Hooks, in this order in the virtual table after the destructor.
  virtual void BeforeEntryCall(const std::wstring& module_path);
  virtual int AfterEntryReturn(int code, const std::wstring& module_path);
  // The registry sub-key holding the installed version's values.
  virtual std::wstring InstallRegistryPath() = 0;

  HMODULE LoadMainModule(std::wstring* version, std::wstring* module_path);
  // True with a non-empty version text, or false after writing one ERROR record.
  [[nodiscard]] bool FindInstallVersion(std::wstring* version);
  // The registry's version text, or empty text.
  std::wstring RegistryVersion();

  HMODULE main_module_;
};

// The loader the process creates: its version values sit directly under the root key.
class DraxenDllLoader : public MainDllLoader {
 protected:
  std::wstring InstallRegistryPath() override;
};

// The executable's directory, without a trailing separator unless it is a drive root; empty
// text when it cannot be found.
std::wstring ExecutableDirectory();

// In: *path is a directory, made current. Out: *path is the module path tried, the
// directory + "\Framework.dll", which is then loaded. The module's own dependencies are
// searched for beside it first.
HMODULE LoadFromDirectory(std::wstring* path);

// The text with every unit below U+0020 but tab, and U+007F, written as \x and two
// upper-case hexadecimal digits:  a<LF>b => a\x0Ab    a<TAB>b => a<TAB>b    <DEL> => \x7F
std::wstring EscapeControlUnits(const std::wstring& text);

// The variable's value when it holds 1 to 127 units.
[[nodiscard]] bool ReadVersionVariable(const std::wstring& name, std::wstring* text);

// "opv" (only while the marker "Quorvin.exe" stands in directory), else "pv", under
// HKEY_CURRENT_USER for a per-user install or HKEY_LOCAL_MACHINE, sub-key subkey.
[[nodiscard]] bool ReadInstallVersionValue(const std::wstring& directory,
                                           const std::wstring& subkey, std::wstring* text);

#endif  // APP_MAIN_LOADER_H_
