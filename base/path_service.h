// PathService: where well-known files and directories lie, by path key (base/base_paths.h).
//
//   base::FilePath exe_dir;
//   if (base::PathService::Get(base::DIR_EXE, &exe_dir)) ...
//
// Answers come from a fixed chain of providers (WindowsPathProvider, then BasePathProvider)
// and are cached for the life of the process's at-exit manager; DIR_CURRENT alone is
// looked up afresh every time.
#ifndef BASE_PATH_SERVICE_H_
#define BASE_PATH_SERVICE_H_

#include "base/base_paths.h"
#include "base/files/file_path.h"

namespace base {

class PathService {
 public:
  // True and *result set when the key has a path; false and *result untouched otherwise.
  // Safe on any thread. No path handed out contains a component that is exactly "..".
  [[nodiscard]] static bool Get(int key, FilePath* result);

  // For tests only: the address of the live state (null before the first lookup and after
  // the at-exit manager destroyed it), and whether the cache holds key. Neither builds it.
  static const void* StateForTesting();
  static bool IsCachedForTesting(int key);

  PathService() = delete;
};

}  // namespace base

#endif  // BASE_PATH_SERVICE_H_
