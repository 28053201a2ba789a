// A main module for the launcher's end-to-end tests. It writes what it sees into the file named
// by QUORVIN_TEST_RECORD, one "phase.key=value" line each (UTF-8), so that the test driver can
// check how Quorvin.exe loaded and called it. Variants come from compile definitions:
//   QUORVIN_TEST_NO_ENTRY      no "AVQuorvin" export
//   QUORVIN_TEST_NO_RELAUNCH   no relaunch export
//   QUORVIN_TEST_ENTRY_RESULT  the value "AVQuorvin" returns (default 0)
//   QUORVIN_TEST_USE_DEP       imports from dep.dll, which lies beside this module (and a
//                              decoy of the same name beside the executable)
//   QUORVIN_TEST_CHDIR         "AVQuorvin" makes the folder named by QUORVIN_TEST_CHDIR
//                              current before it returns, as a main module may
//   QUORVIN_TEST_STDCALL_ENTRY "AVQuorvin" is __stdcall: it removes its own argument
//   QUORVIN_TEST_INITIALIZE_SPY "AVQuorvin" registers a COM initialisation spy, which
//                              records "call=uninitialize" when the thread's COM is
//                              uninitialised for the last time
#include "base/win/windows_includes.h"

#include <objbase.h>

#include <cstdio>
#include <string>

#include "base/win/scoped_handle.h"
#include "tests/reference_text.h"
#include "tests/test_support.h"

#ifndef QUORVIN_TEST_ENTRY_RESULT
#define QUORVIN_TEST_ENTRY_RESULT 0
#endif

#ifdef QUORVIN_TEST_USE_DEP
extern "C" __declspec(dllimport) int QuorvinTestDepValue(void);
#endif

#ifdef QUORVIN_TEST_STDCALL_ENTRY
#define QUORVIN_TEST_ENTRY_CONVENTION __stdcall
#else
#define QUORVIN_TEST_ENTRY_CONVENTION
#endif

namespace {

std::wstring ReadVariable(const wchar_t* name, bool* present) {
  // The size query counts the terminator, so it is 1 for empty text and 0 only when absent.
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  *present = size != 0;
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, &value[0], size);
  value.resize(length < size ? length : 0);
  return value;
}

void Append(const std::string& lines) {
  bool present = false;
  std::wstring path = ReadVariable(L"QUORVIN_TEST_RECORD", &present);
  if (path.empty()) return;
  base::win::ScopedFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return;
  DWORD written = 0;
  ::WriteFile(file.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

// Buffers large enough for any path, so that the long-path tests see whole paths.
constexpr DWORD kLongPathUnits = 32768;

std::wstring ModulePath(HMODULE module) {
  std::wstring buffer(kLongPathUnits, L'\0');
  DWORD length = ::GetModuleFileNameW(module, &buffer[0], kLongPathUnits);
  buffer.resize(length < kLongPathUnits ? length : 0);
  return buffer;
}

std::wstring OwnPath() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&OwnPath), &self);
  return ModulePath(self);
}

// Size of debug.log beside the executable, or -1 when there is none: lets the driver see
// which records were written before this call.
long DebugLogSize() {
  std::wstring path = ModulePath(nullptr);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"debug.log";
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<long>(data.nFileSizeLow);
}

// What both exports record: the environment, the directories and the module's own path.
std::string Snapshot(const std::string& phase) {
  bool present = false;
  std::wstring version = ReadVariable(L"DRAXEN_VERSION", &present);
  std::wstring directory(kLongPathUnits, L'\0');
  DWORD length = ::GetCurrentDirectoryW(kLongPathUnits, &directory[0]);
  directory.resize(length < kLongPathUnits ? length : 0);
  std::string lines = "call=" + phase + "\n";
  lines += phase + ".version_present=" + (present ? "1" : "0") + "\n";
  lines += phase + ".version=" + reference::SystemUTF8(version) + "\n";
  lines += phase + ".cwd=" + reference::SystemUTF8(directory) + "\n";
  lines += phase + ".module=" + reference::SystemUTF8(OwnPath()) + "\n";
  lines += phase + ".debug_log_size=" + std::to_string(DebugLogSize()) + "\n";
  return lines;
}

#ifndef QUORVIN_TEST_NO_ENTRY
// Starts the program named by QUORVIN_TEST_PROBE, which inherits this process's
// environment and appends what it saw to the same record file.
std::string RunProbe() {
  bool present = false;
  std::wstring probe = ReadVariable(L"QUORVIN_TEST_PROBE", &present);
  if (probe.empty()) return std::string();
  test::ChildOptions options;
  options.program = probe;
  test::ChildProcess child;
  if (!child.Start(test::Quote(probe), options)) return "entry.probe=not started\n";
  // -1: it did not end in time (the probe's own exit codes are 0 and 1).
  return child.Wait(30000) != -1 ? "entry.probe=done\n" : "entry.probe=timed out\n";
}
#endif

#ifdef QUORVIN_TEST_INITIALIZE_SPY
// COM calls a thread's spies around each CoInitialize and CoUninitialize of that thread;
// PostUninitialize with no references left is the apartment's end. A static object that
// lives as long as the module, so it counts no references. COM interfaces have no virtual
// destructor: nothing deletes an object through one, and this one is never deleted at all.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class UninitializeSpy final : public IInitializeSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IInitializeSpy)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD references) override {
    if (references == 0) Append("call=uninitialize\n");
    return S_OK;
  }
};
#pragma GCC diagnostic pop

UninitializeSpy g_spy;
#endif

}  // namespace

#ifndef QUORVIN_TEST_NO_ENTRY
extern "C" __declspec(dllexport) int QUORVIN_TEST_ENTRY_CONVENTION AVQuorvin(HINSTANCE instance) {
  std::string lines = Snapshot("entry");
  lines += std::string("entry.instance_is_exe=") +
           (instance == ::GetModuleHandleW(nullptr) ? "1" : "0") + "\n";
  // S_FALSE: this thread's apartment was already set up by the launcher.
  HRESULT com = ::CoInitialize(nullptr);
  const char* com_state = com == S_FALSE ? "already" : SUCCEEDED(com) ? "fresh" : "failed";
  if (SUCCEEDED(com)) ::CoUninitialize();
  lines += std::string("entry.com=") + com_state + "\n";
#ifdef QUORVIN_TEST_INITIALIZE_SPY
  ULARGE_INTEGER cookie;
  lines += std::string("entry.spy=") +
           (SUCCEEDED(::CoRegisterInitializeSpy(&g_spy, &cookie)) ? "1" : "0") + "\n";
#endif
#ifdef QUORVIN_TEST_USE_DEP
  lines += "entry.dep=" + std::to_string(QuorvinTestDepValue()) + "\n";
#endif
  Append(lines);
  // Through the C runtime (msvcrt.dll) that the launcher shares: its standard output, which
  // the launcher's "debug" switch reopens on the console.
  bool line_present = false;
  std::wstring line = ReadVariable(L"QUORVIN_TEST_STDOUT", &line_present);
  if (!line.empty()) {
    std::fputs((reference::SystemUTF8(line) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  // After our own lines, so that the probe's line follows them in the file.
  Append(RunProbe());
#ifdef QUORVIN_TEST_CHDIR
  bool present = false;
  std::wstring folder = ReadVariable(L"QUORVIN_TEST_CHDIR", &present);
  Append(std::string("entry.chdir=") +
         (!folder.empty() && ::SetCurrentDirectoryW(folder.c_str()) ? "1" : "0") + "\n");
#endif
  return QUORVIN_TEST_ENTRY_RESULT;
}
#endif

#ifndef QUORVIN_TEST_NO_RELAUNCH
extern "C" __declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded(void) {
  Append(Snapshot("relaunch"));
}
#endif
