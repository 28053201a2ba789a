// The few file-system questions the path service asks: current and temporary directories,
// the absolute form of a path, and whether anything exists at a path.
#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/windows_includes.h"

namespace base {

// The buffers the system fills with a path: MAX_PATH units.
constexpr unsigned kPathBufferUnits = 260;

// The text of a kPathBufferUnits buffer the system filled: up to its first NUL, or all of it
// when the system cut the path short without one (GetModuleFileNameW does so on XP).
FilePath PathFromBuffer(const wchar_t* buffer);

// The whole path of a loaded module (null: the process's executable), however long: the
// buffer grows until the system's answer fits, so that no folder is ever taken from a path
// the system cut short. Paths under MAX_PATH units are read by one call. False when the
// system cannot report it.
[[nodiscard]] bool ModuleFileName(HMODULE module, std::wstring* path);

// The executable's directory, from its whole path (ModuleFileName): the library's one way to
// it below the path service, which gives the same text for DIR_EXE.
//   C:\dir\f.exe => C:\dir     C:\f.exe => C:\     \\server\share\f.exe => \\server\share
// False when the system cannot report the path.
[[nodiscard]] bool ExecutableDirectory(FilePath* dir);

// The current directory without a trailing separator, except for a drive root (C:\).
// False when the system cannot report it or it does not fit in MAX_PATH units.
[[nodiscard]] bool CurrentDirectoryPath(FilePath* dir);

// The system's temporary directory without its trailing separator. False when the system
// cannot report it or it does not fit in MAX_PATH units.
[[nodiscard]] bool TempDirectoryPath(FilePath* path);

// The input resolved against the current directory, with "." and ".." removed:
//   a\..\b => <current>\b      C:\x\..\y => C:\y
// An empty path when it cannot be resolved or the result does not fit in MAX_PATH units.
FilePath AbsolutePathOf(const FilePath& input);

// Whether a file or directory exists at the path.
bool PathIsPresent(const FilePath& path);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
