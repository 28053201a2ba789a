// SystemVersionInfo: facts about the running Windows, built once per process.
#ifndef BASE_WIN_WINDOWS_VERSION_H_
#define BASE_WIN_WINDOWS_VERSION_H_

#include "base/win/windows_includes.h"

namespace base {
namespace win {

// Ordered: callers compare with < and >=.
enum WindowsRelease {
  RELEASE_PRE_XP = 0,
  RELEASE_XP = 1,
  RELEASE_SERVER_2003 = 2,
  RELEASE_VISTA = 3,
  RELEASE_WIN7 = 4,
  RELEASE_WIN8 = 5,
  RELEASE_WIN8_1 = 6,
  RELEASE_WIN10 = 7,
  RELEASE_LATER = 8,
};

enum NativeArchitecture { ARCH_X86 = 0, ARCH_X64 = 1, ARCH_IA64 = 2, ARCH_OTHER = 3 };

enum Wow64State { WOW64_OFF = 0, WOW64_ON = 1, WOW64_UNDETERMINED = 2 };

// The release a (major, minor) pair stands for: 5.1 => XP, 6.3 and 6.4 => 8.1, 11.0 => later.
WindowsRelease ClassifyRelease(int major, int minor);

class SystemVersionInfo {
 public:
  struct VersionNumber {
    int major;
    int minor;
    int build;
  };
  struct ServicePack {
    int major;
    int minor;
  };

  // The process's record, built on the first call and never destroyed.
  static SystemVersionInfo* Instance();

  WindowsRelease release() const { return release_; }
  VersionNumber version_number() const { return version_number_; }
  ServicePack service_pack() const { return service_pack_; }
  NativeArchitecture architecture() const { return architecture_; }
  int processors() const { return processors_; }
  DWORD allocation_granularity() const { return allocation_granularity_; }
  Wow64State wow64_state() const { return wow64_state_; }

 private:
  SystemVersionInfo();
  SystemVersionInfo(const SystemVersionInfo&) = delete;
  SystemVersionInfo& operator=(const SystemVersionInfo&) = delete;

  WindowsRelease release_;
  VersionNumber version_number_;
  ServicePack service_pack_;
  NativeArchitecture architecture_;
  int processors_;
  DWORD allocation_granularity_;
  Wow64State wow64_state_;
};

// SystemVersionInfo::Instance()->release().
WindowsRelease CurrentWindowsRelease();

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_WINDOWS_VERSION_H_
