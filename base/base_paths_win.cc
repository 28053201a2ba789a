// WindowsPathProvider and QuickLaunchFolder: paths that the loader and the shell report.
#include "base/base_paths_win.h"

#include <wchar.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/win/scoped_co_mem.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"
#include "base/win/windows_version.h"

#include <shlobj.h>  // SHGetFolderPathW and the CSIDL values; needs <windows.h> first.

// The linker's symbol at the start of the image that holds this code: its address is that
// module's handle, whichever executable or DLL the library is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace base {

namespace {

// SHGetFolderPathW for the current user's current path. Fills *result only on success.
bool ShellFolderPath(int csidl, HANDLE token, FilePath* result) {
  wchar_t buffer[kPathBufferUnits] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, token, SHGFP_TYPE_CURRENT, buffer))) return false;
  *result = PathFromBuffer(buffer);
  return true;
}

// FOLDERID_ApplicationShortcuts. The XP-level headers this library builds with do not
// declare known folders, so the identifier is spelled out here.
const GUID kFolderIdApplicationShortcuts = {
    0xA3918781, 0xE5F2, 0x4890, {0xB3, 0xD9, 0xA7, 0xE5, 0x43, 0x32, 0x32, 0x8C}};

// SHGetKnownFolderPath exists from Vista on, so it is looked up at run time. It has no
// A/W pair: shell32 exports it as "SHGetKnownFolderPath" only, and a lookup of
// "SHGetKnownFolderPathW" finds nothing on any Windows version.
typedef HRESULT(WINAPI* SHGetKnownFolderPathFunc)(const GUID& folder_id, DWORD flags, HANDLE token,
                                                  wchar_t** path);

// Keys that are one shell-folder lookup of the current user's current path, nothing more.
struct ShellFolderKey {
  int key;
  int csidl;
};
const ShellFolderKey kShellFolderKeys[] = {
    {DIR_USER_DESKTOP, CSIDL_DESKTOPDIRECTORY},
    {DIR_PROGRAM_FILES, CSIDL_PROGRAM_FILES},
    {DIR_INTERNET_CACHE, CSIDL_INTERNET_CACHE},
    {DIR_COMMON_START_MENU, CSIDL_COMMON_PROGRAMS},
    {DIR_START_MENU, CSIDL_PROGRAMS},
    {DIR_APP_DATA, CSIDL_APPDATA},
    {DIR_PROFILE, CSIDL_PROFILE},
    {DIR_LOCAL_APP_DATA, CSIDL_LOCAL_APPDATA},
    {DIR_COMMON_APP_DATA, CSIDL_COMMON_APPDATA},
    {DIR_COMMON_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY},
};

bool AppShortcutsPath(FilePath* result) {
  // The folder exists from Windows 8 on; earlier systems are not asked.
  if (win::CurrentWindowsRelease() < win::RELEASE_WIN8) return false;
  win::ScopedCoMem<wchar_t> path_buf;
  HRESULT hr = E_FAIL;
  {
    win::ScopedLibrary shell32(::LoadLibraryW(L"Shell32.dll"));
    SHGetKnownFolderPathFunc get_known_folder_path =
        win::GetFunction<SHGetKnownFolderPathFunc>(shell32.get(), "SHGetKnownFolderPath");
    if (!get_known_folder_path) return false;
    hr = get_known_folder_path(kFolderIdApplicationShortcuts, 0, nullptr, path_buf.receive());
    // The text lives in COM task memory, not in the library: it outlives the release here.
  }
  if (FAILED(hr) || !path_buf.get()) return false;
  *result = FilePath(std::wstring(path_buf.get()));
  return true;
}

}  // namespace

bool QuickLaunchFolder(bool default_user, FilePath* result) {
  if (default_user) {
    // The token value -1 asks for the default user's profile.
    if (!ShellFolderPath(CSIDL_APPDATA, reinterpret_cast<HANDLE>(-1), result)) return false;
  } else if (!PathService::Get(DIR_APP_DATA, result)) {
    return false;
  }
  *result = result->AppendASCIIComponent("Microsoft")
                .AppendASCIIComponent("Internet Explorer")
                .AppendASCIIComponent("Quick Launch");
  return true;
}

bool WindowsPathProvider(int key, FilePath* result) {
  FilePath cur;
  for (const ShellFolderKey& folder : kShellFolderKeys) {
    if (folder.key != key) continue;
    if (!ShellFolderPath(folder.csidl, nullptr, &cur)) return false;
    *result = cur;
    return true;
  }
  switch (key) {
    case FILE_EXE:
    case FILE_MODULE: {
      // Read whole: a path cut at MAX_PATH units could end inside the folder's name, and
      // DIR_EXE would then name its parent. When the system reports nothing the path stays
      // empty, and an empty path fails the lookup.
      HMODULE module = key == FILE_EXE ? nullptr : reinterpret_cast<HMODULE>(&__ImageBase);
      std::wstring path;
      if (ModuleFileName(module, &path)) cur = FilePath(path);
      break;
    }
    case DIR_EXE_GRANDPARENT:
      // A failed lookup leaves cur empty, whose directory is ".".
      (void)PathService::Get(DIR_EXE, &cur);
      cur = cur.DirName().DirName();
      break;
    case DIR_WINDOWS: {
      wchar_t buffer[kPathBufferUnits] = {};
      ::GetWindowsDirectoryW(buffer, kPathBufferUnits);
      cur = PathFromBuffer(buffer);
      break;
    }
    case DIR_SYSTEM: {
      wchar_t buffer[kPathBufferUnits] = {};
      ::GetSystemDirectoryW(buffer, kPathBufferUnits);
      cur = PathFromBuffer(buffer);
      break;
    }
    case DIR_PROGRAM_FILES_X86:
      // On 32-bit Windows there is only the one Program Files.
      if (win::SystemVersionInfo::Instance()->architecture() != win::ARCH_X86) {
        if (!ShellFolderPath(CSIDL_PROGRAM_FILESX86, nullptr, &cur)) return false;
      } else if (!ShellFolderPath(CSIDL_PROGRAM_FILES, nullptr, &cur)) {
        return false;
      }
      break;
    case DIR_LOCAL_APP_DATA_LOW:
      // LocalLow exists from Vista on; earlier systems are not asked.
      if (win::CurrentWindowsRelease() < win::RELEASE_VISTA) return false;
      if (!ShellFolderPath(CSIDL_APPDATA, nullptr, &cur)) return false;
      cur = cur.DirName().AppendASCIIComponent("LocalLow");
      break;
    case DIR_APP_SHORTCUTS:
      if (!AppShortcutsPath(&cur)) return false;
      break;
    case DIR_USER_QUICK_LAUNCH:
      if (!QuickLaunchFolder(false, &cur)) return false;
      break;
    case DIR_DEFAULT_USER_QUICK_LAUNCH:
      if (!QuickLaunchFolder(true, &cur)) return false;
      break;
    case DIR_TASKBAR_PINS:
      if (!PathService::Get(DIR_USER_QUICK_LAUNCH, &cur)) return false;
      cur = cur.AppendASCIIComponent("User Pinned").AppendASCIIComponent("TaskBar");
      break;
    default:
      return false;
  }
  *result = cur;
  return true;
}

}  // namespace base
