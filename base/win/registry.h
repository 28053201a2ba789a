// RegistryKey: one open registry key, opened or created by the access asked for, and the
// reading of its string values into bounded wide strings.
//
//   RegistryKey key(HKEY_CURRENT_USER, L"Software\\Quorvin", KEY_QUERY_VALUE);  // opens only
//   std::wstring pv;
//   if (key.Valid() && key.ReadValue(L"pv", &pv) == ERROR_SUCCESS) ...
#ifndef BASE_WIN_REGISTRY_H_
#define BASE_WIN_REGISTRY_H_

#include <string>

#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"

namespace base {
namespace win {

class RegistryKey {
 public:
  // Longest value ReadValue reads, in UTF-16 units, before and after expansion.
  static const DWORD kValueBufferUnits = 1024;

  RegistryKey() = default;
  // Creates the key when access holds any of KEY_SET_VALUE, KEY_CREATE_SUB_KEY and
  // KEY_CREATE_LINK, otherwise only opens it. Test Valid() afterwards. An empty subkey
  // under a key opened earlier gives a new handle to that key; under a predefined root
  // (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) the registry hands back the predefined handle
  // itself, which Close then closes (the system reopens it on its next use).
  RegistryKey(HKEY rootkey, const wchar_t* subkey, REGSAM access);
  ~RegistryKey() = default;

  RegistryKey(RegistryKey&& other) noexcept = default;
  RegistryKey& operator=(RegistryKey&& other) noexcept = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Creates the key or opens it when it exists; *disposition is REG_CREATED_NEW_KEY or
  // REG_OPENED_EXISTING_KEY. Returns a Windows error code.
  [[nodiscard]] LONG Create(HKEY rootkey, const wchar_t* subkey, DWORD* disposition, REGSAM access);
  // Opens an existing key. Returns a Windows error code.
  [[nodiscard]] LONG Open(HKEY rootkey, const wchar_t* subkey, REGSAM access);
  // Closes the key, keeping the caller's last error.
  void Close() { key_.reset(); }

  [[nodiscard]] bool Valid() const { return key_.is_valid(); }
  // The open key, or null; still owned by this object.
  [[nodiscard]] HKEY Handle() const { return key_.get(); }

  // Reads a REG_SZ or REG_EXPAND_SZ value (the latter expanded) into *out_value:
  //   ERROR_SUCCESS      read; the text ends at the first NUL or at the end of the data
  //   ERROR_MORE_DATA    over 1024 units stored, or over 1023 after expansion
  //   ERROR_CANTREAD     any other type
  //   anything else      as the registry reported it (ERROR_FILE_NOT_FOUND: no such value)
  // *out_value changes only on ERROR_SUCCESS.
  [[nodiscard]] LONG ReadValue(const wchar_t* name, std::wstring* out_value) const;

 private:
  ScopedRegKey key_;
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_REGISTRY_H_
