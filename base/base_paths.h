// Path keys of the path service, and BasePathProvider, which answers the platform-neutral ones.
#ifndef BASE_BASE_PATHS_H_
#define BASE_BASE_PATHS_H_

namespace base {

class FilePath;

// Keys handed to PathService::Get. 1-9 are general, 101-117 name Windows folders; every
// other number has no path.
enum BasePathKey {
  DIR_CURRENT = 1,          // Current directory; looked up afresh every time.
  DIR_EXE = 2,              // Directory of FILE_EXE.
  DIR_MODULE = 3,           // Directory of FILE_MODULE.
  DIR_TEMP = 4,             // Temporary directory, without a trailing separator.
  FILE_EXE = 5,             // The process's executable.
  FILE_MODULE = 6,          // The module holding this library.
  DIR_EXE_GRANDPARENT = 7,  // Two levels above DIR_EXE.
  DIR_USER_DESKTOP = 8,     // The user's desktop folder.
  DIR_BASE_TEST_DATA = 9,   // DIR_EXE_GRANDPARENT\base\test\data, when it exists.

  DIR_WINDOWS = 101,                    // Windows directory.
  DIR_SYSTEM = 102,                     // System directory.
  DIR_PROGRAM_FILES = 103,              // Program Files.
  DIR_PROGRAM_FILES_X86 = 104,          // Program Files (x86) on 64-bit Windows, else 103.
  DIR_INTERNET_CACHE = 105,             // Temporary Internet Files.
  DIR_COMMON_START_MENU = 106,          // All users' Start Menu\Programs.
  DIR_START_MENU = 107,                 // The user's Start Menu\Programs.
  DIR_APP_DATA = 108,                   // Roaming application data.
  DIR_PROFILE = 109,                    // The user's profile directory.
  DIR_LOCAL_APP_DATA_LOW = 110,         // LocalLow beside DIR_APP_DATA (Vista and later).
  DIR_LOCAL_APP_DATA = 111,             // Local application data.
  DIR_COMMON_APP_DATA = 112,            // All users' application data.
  DIR_APP_SHORTCUTS = 113,              // Application Shortcuts (Windows 8 and later).
  DIR_COMMON_DESKTOP = 114,             // All users' desktop.
  DIR_USER_QUICK_LAUNCH = 115,          // The user's Quick Launch folder.
  DIR_DEFAULT_USER_QUICK_LAUNCH = 116,  // The default user's Quick Launch folder.
  DIR_TASKBAR_PINS = 117,               // DIR_USER_QUICK_LAUNCH\User Pinned\TaskBar.
};

// Answers DIR_EXE, DIR_MODULE, DIR_TEMP and DIR_BASE_TEST_DATA; false and *result untouched
// for every other key or on failure.
[[nodiscard]] bool BasePathProvider(int key, FilePath* result);

}  // namespace base

#endif  // BASE_BASE_PATHS_H_
