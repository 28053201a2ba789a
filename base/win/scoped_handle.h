// GenericScopedHandle: the one move-only owner of a Windows handle, and an alias per kind of
// handle. Each kind's traits say once which value means "none" and how it is closed.
//
//   base::win::ScopedFileHandle file(::CreateFileW(...));   // none: INVALID_HANDLE_VALUE
//   if (!file.is_valid()) return false;
//   base::win::ScopedRegKey key;
//   ::RegOpenKeyExW(root, name, 0, KEY_READ, key.receive());  // empties key first
//
//   alias              handle   none                  closed with
//   ScopedHandle       HANDLE   null                  CloseHandle   (processes, threads, events...)
//   ScopedFileHandle   HANDLE   INVALID_HANDLE_VALUE  CloseHandle   (CreateFileW; null is not
//                                                                   valid either)
//   ScopedFindHandle   HANDLE   INVALID_HANDLE_VALUE  FindClose     (FindFirstFileW)
//   ScopedRegKey       HKEY     null                  RegCloseKey
//   ScopedLibrary      HMODULE  null                  FreeLibrary
//   ScopedCoMem<T>     T*       null                  CoTaskMemFree (base/win/scoped_co_mem.h)
#ifndef BASE_WIN_SCOPED_HANDLE_H_
#define BASE_WIN_SCOPED_HANDLE_H_

#include "base/win/windows_includes.h"

namespace base {
namespace win {

// Traits: the type Handle, the "none" value Null(), and Close(handle), called only for a
// valid handle. A kind whose API never returns some other value either may refuse it too with
// IsValid(handle); without it, every value but none is valid.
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

  [[nodiscard]] bool is_valid() const { return IsValid(handle_); }
  [[nodiscard]] Handle get() const { return handle_; }
  // Gives up ownership: the caller closes what it gets.
  [[nodiscard]] Handle release() {
    Handle handle = handle_;
    handle_ = Traits::Null();
    return handle;
  }
  // Closes the held handle, keeping the caller's last error: cleanup must not disturb the
  // error a caller is about to read. Then holds handle.
  void reset(Handle handle = Traits::Null()) {
    if (IsValid(handle_)) {
      const DWORD last_error = ::GetLastError();
      Traits::Close(handle_);
      ::SetLastError(last_error);
    }
    handle_ = handle;
  }
  // The address an API stores a new handle into. Whatever was held is closed first: the API
  // overwrites the value without closing it, and a held handle would leak.
  [[nodiscard]] Handle* receive() {
    reset();
    return &handle_;
  }

 private:
  template <typename T = Traits>
  static auto IsValidFor(Handle handle, int) -> decltype(T::IsValid(handle)) {
    return T::IsValid(handle);
  }
  static bool IsValidFor(Handle handle, long) { return handle != Traits::Null(); }
  static bool IsValid(Handle handle) { return IsValidFor(handle, 0); }

  Handle handle_;
};

struct KernelHandleTraits {
  typedef HANDLE Handle;
  static HANDLE Null() { return nullptr; }
  static void Close(HANDLE handle) { (void)::CloseHandle(handle); }
};
typedef GenericScopedHandle<KernelHandleTraits> ScopedHandle;

// CreateFileW reports failure as INVALID_HANDLE_VALUE. It never returns null, but a null
// handle is refused all the same: there is nothing to close, and a caller testing is_valid()
// cannot mistake it for an open file.
struct FileHandleTraits {
  typedef HANDLE Handle;
  static HANDLE Null() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(const void* handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }
  static void Close(HANDLE handle) { (void)::CloseHandle(handle); }
};
typedef GenericScopedHandle<FileHandleTraits> ScopedFileHandle;

// FindFirstFileW reports failure as INVALID_HANDLE_VALUE; its handle is closed by FindClose.
struct FindHandleTraits {
  typedef HANDLE Handle;
  static HANDLE Null() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { (void)::FindClose(handle); }
};
typedef GenericScopedHandle<FindHandleTraits> ScopedFindHandle;

// The registry functions leave a null key on failure.
struct RegKeyTraits {
  typedef HKEY Handle;
  static HKEY Null() { return nullptr; }
  static void Close(HKEY key) { (void)::RegCloseKey(key); }
};
typedef GenericScopedHandle<RegKeyTraits> ScopedRegKey;

// Modules from LoadLibraryW, whose failure is null.
struct LibraryTraits {
  typedef HMODULE Handle;
  static HMODULE Null() { return nullptr; }
  static void Close(HMODULE module) { (void)::FreeLibrary(module); }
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
