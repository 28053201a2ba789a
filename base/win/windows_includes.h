// The one way into <windows.h>: every file that calls Windows includes this header instead.
#ifndef BASE_WIN_WINDOWS_INCLUDES_H_
#define BASE_WIN_WINDOWS_INCLUDES_H_

// The build sets these too; repeating them here keeps a file compiled on its own honest.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501  // Windows XP: nothing newer may be linked statically.
#endif
#ifndef UNICODE
#define UNICODE
#endif

#include <windows.h>

#endif  // BASE_WIN_WINDOWS_INCLUDES_H_
