// version_probe OUTPUT_FILE: writes what SystemVersionInfo and GetVersionExW report in this
// process as one line of numbers, for tests that run it under different reported versions:
//   release major minor build sp_major sp_minor architecture wow64 processors granularity
//   getversionex_major getversionex_minor getversionex_build
#include <stdio.h>

#include "base/win/windows_includes.h"
#include "base/win/windows_version.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: version_probe OUTPUT_FILE\n");
    return 2;
  }
  base::win::SystemVersionInfo* info = base::win::SystemVersionInfo::Instance();

  OSVERSIONINFOEXW reported = {};
  reported.dwOSVersionInfoSize = sizeof(reported);
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&reported))) return 3;

  FILE* output = fopen(argv[1], "w");
  if (!output) return 4;
  base::win::SystemVersionInfo::VersionNumber version = info->version_number();
  base::win::SystemVersionInfo::ServicePack service_pack = info->service_pack();
  fprintf(output, "%d %d %d %d %d %d %d %d %d %lu %lu %lu %lu\n", info->release(), version.major,
          version.minor, version.build, service_pack.major, service_pack.minor,
          info->architecture(), info->wow64_state(), info->processors(),
          static_cast<unsigned long>(info->allocation_granularity()),
          static_cast<unsigned long>(reported.dwMajorVersion),
          static_cast<unsigned long>(reported.dwMinorVersion),
          static_cast<unsigned long>(reported.dwBuildNumber));
  return fclose(output) == 0 ? 0 : 5;
}
