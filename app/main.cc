// Quorvin.exe's process entry: prepares the process, runs the main module, shuts down.
//
// The order is fixed: the at-exit manager exists before anything can register an exit
// callback, the command line is parsed before any switch is read, COM is initialised before
// the main module runs, and the exit callbacks run after COM is uninitialised.
#include <stdio.h>

#include "app/main_loader.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/win/windows_includes.h"

#include <objbase.h>  // CoInitialize; after <windows.h>, whose settings it relies on.

namespace {

const char kDebugSwitch[] = "debug";

// With "debug", a console shows what the process writes to its standard streams. Every
// failure here is ignored: the console is only a help.
void OpenDebugConsole() {
  ::AllocConsole();
  (void)freopen("conout$", "w", stdout);
  (void)freopen("conout$", "w", stderr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  // A single-threaded apartment for the main module; a failure is not looked at, and
  // CoUninitialize below is called in any case.
  ::CoInitialize(nullptr);
  {
    base::AtExitManager exit_manager;
    // False only when the object already exists, which at this point it cannot.
    (void)base::CommandLine::Init(0, nullptr);
    const base::CommandLine* command_line = base::CommandLine::Current();
    if (command_line) {
      if (command_line->HasSwitch(kDebugSwitch)) OpenDebugConsole();

      MainDllLoader* loader = new DraxenDllLoader();
      // The launch result is for the loader's hooks; the process exits with 0 regardless.
      loader->LaunchMainModule(instance);
      // Runs whatever the launch did, also when no module was loaded.
      loader->CallRelaunchExport();
      // The main module stays loaded.
      delete loader;
    }
    ::CoUninitialize();
    // exit_manager ends here and runs the exit callbacks, after COM is gone.
  }
  return 0;
}
