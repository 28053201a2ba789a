// Move-only owners of Windows handles: ScopedHandle (kernel objects, CloseHandle) and
// ScopedLibrary (modules, FreeLibrary). Each kind says once which value means "none".
#ifndef BASE_WIN_SCOPED_HANDLE_H_
#define BASE_WIN_SCOPED_HANDLE_H_

#include "base/win/windows_includes.h"

namespace base {
namespace win {

// Traits: Handle, the "none" value Null(), and Close(handle).
template <typename Traits>
class GenericScopedHandle {
 public:
  typedef typename Traits::Handle Handle;

  GenericScopedHandle() : handle_(Traits::Null()) {}
  explicit GenericScopedHandle(Handle handle) : handle_(handle) {}
  ~GenericScopedHandle() { reset(); }
  GenericScopedHandle(GenericScopedHandle&& other) noexcept : handle_(other.release()) {}
  GenericScopedHandle& operator=(GenericScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GenericScopedHandle(const GenericScopedHandle&) = delete;
  GenericScopedHandle& operator=(const GenericScopedHandle&) = delete;

  bool is_valid() const { return handle_ != Traits::Null(); }
  Handle get() const { return handle_; }
  Handle release() {
    Handle handle = handle_;
    handle_ = Traits::Null();
    return handle;
  }
  // Closes the held handle, keeping the caller's last error: cleanup must not disturb the
  // error a caller is about to read.
  void reset(Handle handle = Traits::Null()) {
    if (handle_ != Traits::Null()) {
      DWORD last_error = ::GetLastError();
      Traits::Close(handle_);
      ::SetLastError(last_error);
    }
    handle_ = handle;
  }

 private:
  Handle handle_;
};

// Kernel objects whose "none" is null (processes, threads, mutexes). Handles that report
// failure as INVALID_HANDLE_VALUE (CreateFileW) are turned into null before they get here.
struct KernelHandleTraits {
  typedef HANDLE Handle;
  static HANDLE Null() { return nullptr; }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
typedef GenericScopedHandle<KernelHandleTraits> ScopedHandle;

// Modules from LoadLibraryW, whose failure is null.
struct LibraryTraits {
  typedef HMODULE Handle;
  static HMODULE Null() { return nullptr; }
  static void Close(HMODULE module) { ::FreeLibrary(module); }
};
typedef GenericScopedHandle<LibraryTraits> ScopedLibrary;

// The export's address cast to the function type F; null when module is null or the export
// is missing.
template <typename F>
F GetFunction(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_HANDLE_H_
