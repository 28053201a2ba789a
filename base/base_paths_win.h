// WindowsPathProvider: the path keys that need Windows calls (executable, modules, shell folders).
#ifndef BASE_BASE_PATHS_WIN_H_
#define BASE_BASE_PATHS_WIN_H_

#include "base/base_paths.h"

namespace base {

class FilePath;

// Answers FILE_EXE, FILE_MODULE, DIR_EXE_GRANDPARENT, DIR_USER_DESKTOP and 101-117; false and
// *result untouched for every other key or on failure.
[[nodiscard]] bool WindowsPathProvider(int key, FilePath* result);

// <application data>\Microsoft\Internet Explorer\Quick Launch, for the default user's
// profile when default_user is true, else for the current user (through DIR_APP_DATA).
[[nodiscard]] bool QuickLaunchFolder(bool default_user, FilePath* result);

}  // namespace base

#endif  // BASE_BASE_PATHS_WIN_H_
