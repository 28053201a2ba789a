// Child program of the path service tests: looks keys up in a process of its own, whose
// executable name, location and reported Windows version the parent chooses.
//
//   path_service_child.exe OUT_FILE COMMAND...
//     <key>     writes "<key>\t1\t<path>" or "<key>\t0"
//     release   writes "release\t<CurrentWindowsRelease()>"
//     race      writes "race\tok", or "race\t<what went wrong>"
//     unlocked  writes "unlocked\tok", or what went wrong; hangs if the service holds its
//               lock while a provider runs (see ProviderRunsUnlocked)
// OUT_FILE receives UTF-16 lines ending in "\n". Exit code 0 once the file is written.
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"
#include "base/win/windows_version.h"
#include "tests/test_support.h"

#include <shellapi.h>

namespace {

const int kRaceKeys[] = {base::DIR_EXE,
                         base::FILE_EXE,
                         base::DIR_TEMP,
                         base::DIR_TASKBAR_PINS,
                         base::DIR_APP_DATA,
                         base::DIR_WINDOWS,
                         base::DIR_EXE_GRANDPARENT,
                         base::DIR_MODULE};
const int kRaceKeyCount = sizeof(kRaceKeys) / sizeof(kRaceKeys[0]);
const int kRaceThreads = 8;

// What one racing thread found.
struct RaceThread {
  const void* state = nullptr;
  bool found[kRaceKeyCount] = {};
  base::FilePath paths[kRaceKeyCount];
};

std::wstring Race() {
  if (base::PathService::StateForTesting() != nullptr) return L"state built before the race";
  RaceThread threads[kRaceThreads];
  const bool started = test::RaceThreads(kRaceThreads, [&threads](int t) {
    RaceThread& me = threads[t];
    // Each thread starts at another key, so that the threads collide on all of them.
    for (int i = 0; i < kRaceKeyCount; ++i) {
      int index = (t % kRaceKeyCount + i) % kRaceKeyCount;
      me.found[index] = base::PathService::Get(kRaceKeys[index], &me.paths[index]);
    }
    me.state = base::PathService::StateForTesting();
  });
  if (!started) return L"a thread did not start";

  const void* state = base::PathService::StateForTesting();
  if (!state) return L"no state after the race";
  for (int t = 0; t < kRaceThreads; ++t) {
    std::wstring who = L"thread " + std::to_wstring(t) + L": ";
    if (threads[t].state != state) return who + L"saw another state";
    for (int k = 0; k < kRaceKeyCount; ++k) {
      std::wstring what = who + L"key " + std::to_wstring(kRaceKeys[k]);
      base::FilePath now;
      if (!base::PathService::Get(kRaceKeys[k], &now)) return what + L" fails afterwards";
      if (!threads[t].found[k]) return what + L" failed";
      if (threads[t].paths[k].value() != now.value())
        return what + L" gave " + threads[t].paths[k].value() + L", later " + now.value();
    }
  }
  return L"ok";
}

// ---- unlocked ---------------------------------------------------------------------------
// A thread inside a provider must not keep other threads from looking up other keys. The
// provider of FILE_EXE asks the system for the module path, which waits for the loader lock;
// this thread holds that lock (inside loader_lock_probe.dll's DllMain) while it looks up
// DIR_TEMP. Were the service's lock held across the provider, each thread would wait for
// the other for ever.

HANDLE g_provider_may_start = nullptr;
base::win::ScopedHandle g_provider_thread;
bool g_provider_was_waiting = false;
bool g_other_key_found = false;
base::FilePath g_exe;
bool g_exe_found = false;

DWORD WINAPI LookUpExe(void* ready) {
  ::SetEvent(static_cast<HANDLE>(ready));
  ::WaitForSingleObject(g_provider_may_start, INFINITE);
  g_exe_found = base::PathService::Get(base::FILE_EXE, &g_exe);
  return 0;
}

std::wstring ProviderRunsUnlocked() {
  base::FilePath windows;
  if (!base::PathService::Get(base::DIR_WINDOWS, &windows)) return L"no state";
  if (base::PathService::IsCachedForTesting(base::FILE_EXE)) return L"FILE_EXE cached early";
  base::win::ScopedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_provider_may_start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_provider_thread.reset(::CreateThread(nullptr, 0, &LookUpExe, ready.get(), 0, nullptr));
  // Started and past its own start-up (which takes the loader lock too) before the DLL loads.
  ::WaitForSingleObject(ready.get(), INFINITE);
  ready.reset();

  std::wstring dll(32768, L'\0');
  dll.resize(::GetModuleFileNameW(nullptr, &dll[0], static_cast<DWORD>(dll.size())));
  dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"loader_lock_probe.dll";
  HMODULE probe = ::LoadLibraryW(dll.c_str());
  if (!probe) return L"probe DLL not loaded";
  if (::WaitForSingleObject(g_provider_thread.get(), 10000) != WAIT_OBJECT_0) {
    return L"provider hung";
  }
  if (!g_provider_was_waiting) return L"the provider did not wait for the loader lock";
  if (!g_other_key_found) return L"DIR_TEMP not found";
  if (!g_exe_found || g_exe.empty()) return L"FILE_EXE not found";
  return L"ok";
}

}  // namespace

// Called by loader_lock_probe.dll's DllMain, with the loader lock held.
extern "C" __declspec(dllexport) void PathServiceChildUnderLoaderLock() {
  if (!g_provider_thread.is_valid()) return;
  ::SetEvent(g_provider_may_start);
  // Time for the other thread to reach the provider and wait there for the loader lock.
  ::Sleep(300);
  g_provider_was_waiting = ::WaitForSingleObject(g_provider_thread.get(), 0) == WAIT_TIMEOUT;
  base::FilePath temp;
  g_other_key_found = base::PathService::Get(base::DIR_TEMP, &temp);
}

int main() {
  base::AtExitManager exit_manager;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  std::wstring out;
  for (int i = 2; i < argc; ++i) {
    std::wstring command = argv[i];
    out += command + L"\t";
    if (command == L"release") {
      out += std::to_wstring(base::win::CurrentWindowsRelease());
    } else if (command == L"race") {
      out += Race();
    } else if (command == L"unlocked") {
      out += ProviderRunsUnlocked();
    } else {
      base::FilePath path;
      if (base::PathService::Get(_wtoi(command.c_str()), &path)) {
        out += L"1\t" + path.value();
      } else {
        out += L"0";
      }
    }
    out += L"\n";
  }
  std::string bytes(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(wchar_t));
  return test::WriteFileBytes(argv[1], bytes) ? 0 : 3;
}
