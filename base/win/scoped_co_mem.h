// ScopedCoMem<T>: owns one block from the COM task allocator and frees it with CoTaskMemFree.
//
//   base::win::ScopedCoMem<wchar_t> path;
//   if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, path.Receive()))) use(path.get());
#ifndef BASE_WIN_SCOPED_CO_MEM_H_
#define BASE_WIN_SCOPED_CO_MEM_H_

#include "base/check.h"
#include "base/win/windows_includes.h"

#include <objbase.h>  // CoTaskMemFree; after <windows.h>, whose settings it relies on.

namespace base {
namespace win {

template <typename T>
class ScopedCoMem {
 public:
  ScopedCoMem() : mem_ptr_(NULL) {}
  ~ScopedCoMem() { Reset(NULL); }
  ScopedCoMem(const ScopedCoMem&) = delete;
  ScopedCoMem& operator=(const ScopedCoMem&) = delete;

  // The address an API stores its allocation into. Nothing may be held yet: a held block
  // would leak when the API overwrites the pointer.
  T** Receive() {
    DCHECK(mem_ptr_ == NULL);
    return &mem_ptr_;
  }

  // Frees the held block (if any) and takes ptr.
  void Reset(T* ptr) {
    if (mem_ptr_) ::CoTaskMemFree(mem_ptr_);
    mem_ptr_ = ptr;
  }

  T* get() const { return mem_ptr_; }
  operator T*() const { return mem_ptr_; }
  T* operator->() const { return mem_ptr_; }

 private:
  T* mem_ptr_;
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_CO_MEM_H_
