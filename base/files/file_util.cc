// Current and temporary directories, absolute form and existence of a path.
#include "base/files/file_util.h"

#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "base/win/windows_includes.h"

namespace base {

static_assert(kPathBufferUnits == MAX_PATH, "path buffers hold MAX_PATH units");

FilePath PathFromBuffer(const wchar_t* buffer) {
  return FilePath(std::wstring(buffer, ::wcsnlen(buffer, kPathBufferUnits)));
}

bool ModuleFileName(HMODULE module, std::wstring* path) {
  // A path never holds more than 32767 units (the system counts its strings in 16 bits of
  // bytes), the terminator not included.
  constexpr DWORD kMaxPathUnits = 32768;
  std::wstring buffer(kPathBufferUnits, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    // Returns the length without the terminator, or 0 on failure. A path that does not fit
    // is cut to the buffer's size and the size is returned: XP writes no terminator then,
    // later systems end the text one unit early and set ERROR_INSUFFICIENT_BUFFER. Either
    // way a result equal to the size is not the whole path.
    const DWORD length = ::GetModuleFileNameW(module, &buffer[0], size);
    if (length == 0) return false;
    if (length < size) {
      buffer.resize(length);
      path->swap(buffer);
      return true;
    }
    if (size >= kMaxPathUnits) return false;
    buffer.resize(size * 2 < kMaxPathUnits ? size * 2 : kMaxPathUnits);
  }
}

bool ExecutableDirectory(FilePath* dir) {
  std::wstring path;
  if (!ModuleFileName(nullptr, &path)) return false;
  *dir = FilePath(path).DirName();
  return true;
}

bool CurrentDirectoryPath(FilePath* dir) {
  wchar_t buffer[kPathBufferUnits + 1] = {};
  // Returns the length without the NUL, 0 on failure, or the size needed (with the NUL)
  // when the buffer is too small.
  DWORD length = ::GetCurrentDirectoryW(kPathBufferUnits, buffer);
  if (length == 0 || length > kPathBufferUnits) return false;
  *dir = FilePath(std::wstring(buffer, length)).TrimTrailingSeparators();
  return true;
}

bool TempDirectoryPath(FilePath* path) {
  // One unit more than the size passed, so the NUL always has room.
  wchar_t buffer[kPathBufferUnits + 1] = {};
  // Returns the length without the NUL (the text ends in a separator), 0 on failure, or
  // the size needed when the buffer is too small.
  DWORD length = ::GetTempPathW(kPathBufferUnits, buffer);
  if (length == 0 || length >= kPathBufferUnits) return false;
  *path = FilePath(std::wstring(buffer, length)).TrimTrailingSeparators();
  return true;
}

FilePath AbsolutePathOf(const FilePath& input) {
  wchar_t buffer[kPathBufferUnits] = {};
  // Null when the path is invalid or the result does not fit in the buffer.
  if (!::_wfullpath(buffer, input.value().c_str(), kPathBufferUnits)) return FilePath();
  return PathFromBuffer(buffer);
}

bool PathIsPresent(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace base
