// ScopedCoMem<T>: owns one block from the COM task allocator and frees it with CoTaskMemFree;
// the scoped-handle owner (base/win/scoped_handle.h) with the COM allocator's traits.
//
//   base::win::ScopedCoMem<wchar_t> path;
//   if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, path.receive()))) use(path.get());
#ifndef BASE_WIN_SCOPED_CO_MEM_H_
#define BASE_WIN_SCOPED_CO_MEM_H_

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

#include <objbase.h>  // CoTaskMemFree; after <windows.h>, whose settings it relies on.

namespace base {
namespace win {

template <typename T>
struct CoMemTraits {
  typedef T* Handle;
  static T* Null() { return nullptr; }
  static void Close(T* block) { ::CoTaskMemFree(block); }
};

template <typename T>
using ScopedCoMem = GenericScopedHandle<CoMemTraits<T>>;

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_CO_MEM_H_
