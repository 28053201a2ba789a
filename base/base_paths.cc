// BasePathProvider: keys built from other keys and from the file-system helpers.
#include "base/base_paths.h"

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"

namespace base {

bool BasePathProvider(int key, FilePath* result) {
  FilePath cur;
  switch (key) {
    case DIR_EXE:
      // A failed lookup leaves cur empty, whose directory is ".": this key never fails.
      (void)PathService::Get(FILE_EXE, &cur);
      cur = cur.DirName();
      break;
    case DIR_MODULE:
      (void)PathService::Get(FILE_MODULE, &cur);  // As for DIR_EXE.
      cur = cur.DirName();
      break;
    case DIR_TEMP:
      if (!TempDirectoryPath(&cur)) return false;
      break;
    case DIR_BASE_TEST_DATA:
      if (!PathService::Get(DIR_EXE_GRANDPARENT, &cur)) return false;
      cur = cur.Append(L"base").Append(L"test").Append(L"data");
      if (!PathIsPresent(cur)) return false;
      break;
    default:
      return false;
  }
  *result = cur;
  return true;
}

}  // namespace base
