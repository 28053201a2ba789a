// RegistryKey: opening, creating and closing registry keys, and reading string values.
#include "base/win/registry.h"

#include "base/check.h"

namespace base {
namespace win {

namespace {

// Access bits that can only be honoured on a key that exists, so asking for any of them
// means "create the key when it is missing".
const REGSAM kCreateAccessMask = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;
static_assert(kCreateAccessMask == 0x26, "the create-class access bits");

}  // namespace

RegistryKey::RegistryKey(HKEY rootkey, const wchar_t* subkey, REGSAM access) {
  if (rootkey) {
    // The result is not kept: Valid() tells the caller whether a key is open.
    if (access & kCreateAccessMask) {
      DWORD disposition = 0;
      (void)Create(rootkey, subkey, &disposition, access);
    } else {
      (void)Open(rootkey, subkey, access);
    }
  } else {
    DCHECK(!subkey);
  }
}

LONG RegistryKey::Create(HKEY rootkey, const wchar_t* subkey, DWORD* disposition, REGSAM access) {
  DCHECK(rootkey && subkey && access && disposition);
  // receive() closes a key held until now. On failure the handle output is left null.
  return ::RegCreateKeyExW(rootkey, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           key_.receive(), disposition);
}

LONG RegistryKey::Open(HKEY rootkey, const wchar_t* subkey, REGSAM access) {
  DCHECK(rootkey && subkey && access);
  return ::RegOpenKeyExW(rootkey, subkey, 0, access, key_.receive());
}

LONG RegistryKey::ReadValue(const wchar_t* name, std::wstring* out_value) const {
  DCHECK(out_value);
  if (!out_value) return ERROR_INVALID_PARAMETER;

  wchar_t raw[kValueBufferUnits];
  DWORD type = REG_SZ;
  DWORD size = sizeof(raw);  // In bytes, in and out.
  LONG result =
      ::RegQueryValueExW(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(raw), &size);
  // ERROR_MORE_DATA when the data exceeds the buffer: a fixed buffer is the design, so the
  // value is not read again with a larger one.
  if (result != ERROR_SUCCESS) return result;

  // Stored strings need not end with a NUL: the text stops at the first NUL or at the end
  // of the data the call returned, whichever comes first, never in what it did not write.
  size_t units = size / sizeof(wchar_t);
  if (units > kValueBufferUnits) units = kValueBufferUnits;
  size_t length = 0;
  while (length < units && raw[length] != L'\0') ++length;

  if (type == REG_SZ) {
    out_value->assign(raw, length);
    return ERROR_SUCCESS;
  }
  if (type == REG_EXPAND_SZ) {
    std::wstring source(raw, length);  // NUL-terminated even when the data was not.
    wchar_t expanded[kValueBufferUnits];
    // Returns the units needed including the NUL, more than the buffer when it did not
    // fit, and 0 on failure.
    DWORD needed = ::ExpandEnvironmentStringsW(source.c_str(), expanded, kValueBufferUnits);
    if (needed == 0 || needed > kValueBufferUnits) return ERROR_MORE_DATA;
    size_t expanded_length = 0;
    while (expanded_length < needed && expanded[expanded_length] != L'\0') ++expanded_length;
    out_value->assign(expanded, expanded_length);
    return ERROR_SUCCESS;
  }
  return ERROR_CANTREAD;
}

}  // namespace win
}  // namespace base
