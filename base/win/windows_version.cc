// SystemVersionInfo: the release, version numbers, architecture and WOW64 state of this process.
#include "base/win/windows_version.h"

#include <atomic>

#include "base/check.h"
#include "base/win/scoped_handle.h"

namespace base {
namespace win {

namespace {

typedef BOOL(WINAPI* IsWow64ProcessFunction)(HANDLE process, PBOOL wow64);
typedef void(WINAPI* RtlGetNtVersionNumbersFunction)(DWORD* major, DWORD* minor, DWORD* build);

// The published record. Never reset: the record lives until the process ends.
std::atomic<SystemVersionInfo*> g_system_version_info{nullptr};

// IsWow64Process is missing before XP SP2, so it is looked up rather than imported. kernel32
// is always mapped: its handle is borrowed, never loaded or released.
Wow64State GetWow64State() {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return WOW64_OFF;
  IsWow64ProcessFunction is_wow64_process =
      GetFunction<IsWow64ProcessFunction>(kernel32, "IsWow64Process");
  if (!is_wow64_process) return WOW64_OFF;
  BOOL wow64 = FALSE;
  if (!is_wow64_process(::GetCurrentProcess(), &wow64)) return WOW64_UNDETERMINED;
  return wow64 ? WOW64_ON : WOW64_OFF;
}

NativeArchitecture ClassifyArchitecture(WORD processor_architecture) {
  switch (processor_architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return ARCH_X86;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return ARCH_X64;
    case PROCESSOR_ARCHITECTURE_IA64:
      return ARCH_IA64;
    default:
      return ARCH_OTHER;
  }
}

}  // namespace

//   4.x => pre-XP   5.0 => pre-XP   5.1 => XP   5.2, 5.3 => Server 2003
//   6.0 => Vista    6.1 => 7        6.2 => 8    6.3, 6.4 => 8.1
//   10.x => 10      7, 8, 9, 11 and above => later
WindowsRelease ClassifyRelease(int major, int minor) {
  if (major == 5) {
    if (minor <= 0) return RELEASE_PRE_XP;
    return minor == 1 ? RELEASE_XP : RELEASE_SERVER_2003;
  }
  if (major == 6) {
    switch (minor) {
      case 0:
        return RELEASE_VISTA;
      case 1:
        return RELEASE_WIN7;
      case 2:
        return RELEASE_WIN8;
      default:
        return RELEASE_WIN8_1;
    }
  }
  if (major == 10) return RELEASE_WIN10;
  if (major > 6) return RELEASE_LATER;
  return RELEASE_PRE_XP;
}

SystemVersionInfo::SystemVersionInfo()
    : release_(RELEASE_PRE_XP),
      version_number_(),
      service_pack_(),
      architecture_(ARCH_OTHER),
      processors_(0),
      allocation_granularity_(0),
      wow64_state_(GetWow64State()) {
  OSVERSIONINFOEXW version_info = {};
  static_assert(sizeof(version_info) == 284, "OSVERSIONINFOEXW has the size Windows expects");
  version_info.dwOSVersionInfoSize = sizeof(version_info);
  // Its result is not consulted: on failure the structure stays zero. A manifest without
  // the newest supportedOS entries makes it report an older release, which ntdll corrects.
  ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version_info));

  {
    ScopedLibrary ntdll(::LoadLibraryW(L"ntdll.dll"));
    RtlGetNtVersionNumbersFunction get_version_numbers =
        GetFunction<RtlGetNtVersionNumbersFunction>(ntdll.get(), "RtlGetNtVersionNumbers");
    if (get_version_numbers) {
      get_version_numbers(&version_info.dwMajorVersion, &version_info.dwMinorVersion,
                          &version_info.dwBuildNumber);
      // ntdll marks the build number with flags in its top bits (0xF0000000 on free builds).
      version_info.dwBuildNumber &= 0xFFFF;
    }
  }

  version_number_.major = static_cast<int>(version_info.dwMajorVersion);
  version_number_.minor = static_cast<int>(version_info.dwMinorVersion);
  version_number_.build = static_cast<int>(version_info.dwBuildNumber);
  release_ = ClassifyRelease(version_number_.major, version_number_.minor);
  // Unexpected numbers are named here but still classified: 6.3 is the last 6.x release,
  // 7 to 9 were never released, and above 10 is a release this code predates.
  if (release_ == RELEASE_WIN8_1) {
    DCHECK_EQ(version_number_.minor, 3);
  } else if (release_ == RELEASE_LATER) {
    DCHECK(false);
  }

  service_pack_.major = version_info.wServicePackMajor;
  service_pack_.minor = version_info.wServicePackMinor;

  SYSTEM_INFO system_info = {};
  // The native one: under WOW64, GetSystemInfo would describe the emulated x86 machine.
  ::GetNativeSystemInfo(&system_info);
  architecture_ = ClassifyArchitecture(system_info.wProcessorArchitecture);
  processors_ = static_cast<int>(system_info.dwNumberOfProcessors);
  allocation_granularity_ = system_info.dwAllocationGranularity;
}

// static
SystemVersionInfo* SystemVersionInfo::Instance() {
  SystemVersionInfo* info = g_system_version_info.load(std::memory_order_acquire);
  if (info) return info;
  // No lock: threads racing here may each build a record; the first to publish wins and
  // the others discard theirs. The record is immutable, so any copy would do.
  SystemVersionInfo* built = new SystemVersionInfo();
  SystemVersionInfo* expected = nullptr;
  if (g_system_version_info.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
    return built;
  }
  delete built;
  return expected;
}

WindowsRelease CurrentWindowsRelease() { return SystemVersionInfo::Instance()->release(); }

}  // namespace win
}  // namespace base
