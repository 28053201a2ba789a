// The Program Files test that chooses the registry root of the install's version values.
#include "app/install_util.h"

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/win/windows_includes.h"

#include <shlobj.h>  // SHGetFolderPathW and the CSIDL values; needs <windows.h> first.

namespace installer {

bool IsPathInFolder(const std::wstring& path, const std::wstring& folder) {
  if (!base::StartsWith(path, folder, false)) return false;
  // A bare prefix test would take C:\Program FilesX for a folder inside C:\Program Files.
  return path.size() == folder.size() ||
         (!folder.empty() && base::FilePath::IsSeparator(folder.back())) ||
         base::FilePath::IsSeparator(path[folder.size()]);
}

bool IsUserLevelInstall(const std::wstring& directory) {
  wchar_t program_files[base::kPathBufferUnits] = {};
  // A negative HRESULT is a failure; the buffer then holds nothing useful.
  HRESULT result =
      ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files);
  // An empty answer names no folder: nothing lies inside it.
  if (FAILED(result) || program_files[0] == L'\0') {
    DCHECK(false);
    return true;
  }
  return !IsPathInFolder(directory, program_files);
}

}  // namespace installer
