// IsUserLevelInstall: whether the launcher runs from outside the Program Files folder.
#ifndef APP_INSTALL_UTIL_H_
#define APP_INSTALL_UTIL_H_

#include <string>

namespace installer {

// True when directory does not lie in the Program Files folder, and when that folder cannot
// be found. "Inside" means equal to the folder or continuing with a separator after it, ASCII
// letters compared without regard to case:
//   C:\Program Files\Quorvin => false   c:\PROGRAM FILES => false   C:\Program FilesX\Q => true
bool IsUserLevelInstall(const std::wstring& directory);

// The lexical half of the test, for a known Program Files folder.
bool IsPathInFolder(const std::wstring& path, const std::wstring& folder);

}  // namespace installer

#endif  // APP_INSTALL_UTIL_H_
