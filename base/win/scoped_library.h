// ScopedLibrary: a module loaded with LoadLibraryW, released with FreeLibrary when it goes.
#ifndef BASE_WIN_SCOPED_LIBRARY_H_
#define BASE_WIN_SCOPED_LIBRARY_H_

#include "base/win/windows_includes.h"

namespace base {
namespace win {

class ScopedLibrary {
 public:
  // A null handle (LoadLibraryW's failure) holds nothing.
  explicit ScopedLibrary(const wchar_t* name) : module_(::LoadLibraryW(name)) {}
  ~ScopedLibrary() { reset(); }
  ScopedLibrary(ScopedLibrary&& other) noexcept : module_(other.release()) {}
  ScopedLibrary& operator=(ScopedLibrary&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;

  HMODULE get() const { return module_; }
  HMODULE release() {
    HMODULE module = module_;
    module_ = nullptr;
    return module;
  }
  // Releases the held module, keeping the caller's last error.
  void reset(HMODULE module = nullptr) {
    if (module_) {
      DWORD last_error = ::GetLastError();
      ::FreeLibrary(module_);
      ::SetLastError(last_error);
    }
    module_ = module;
  }

  // The export's address cast to the function type F, or null.
  template <typename F>
  F GetFunction(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_LIBRARY_H_
