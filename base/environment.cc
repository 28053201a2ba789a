// Environment over the Windows environment functions, speaking UTF-16 to the system.
#include "base/environment.h"

#include <vector>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_includes.h"

namespace base {

namespace {

// Another thread may change the variable between the size query and the read; after this
// many changed reads in a row the variable is reported missing rather than guessed at.
constexpr int kMaxReadAttempts = 8;

// Reads the variable under exactly this name.
bool ReadExactName(const char* variable_name, std::string* result) {
  const std::wstring name = UTF8ToWide(variable_name);
  for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
    // With no buffer the answer is the size in units including the NUL (1 for empty
    // text); 0 means the variable does not exist.
    const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) return false;
    if (!result) return true;

    std::vector<wchar_t> buffer(size);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD read = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), size);
    if (read == 0) {
      // 0 is the answer both for empty text (last error untouched) and for a variable
      // that has gone since the size query; the next size query settles the latter.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) continue;
      result->clear();
      return true;
    }
    // Success returns the units written without the NUL; a value that grew returns the
    // larger size it now needs, and nothing usable was written.
    if (read >= size) continue;
    const wchar_t* begin = buffer.data();
    const wchar_t* end = begin;
    while (end != begin + read && *end != L'\0') ++end;
    *result = WideToUTF8(std::wstring_view(begin, end - begin));
    return true;
  }
  return false;
}

class WindowsEnvironment : public Environment {
 public:
  bool GetVar(const char* variable_name, std::string* result) override {
    if (ReadExactName(variable_name, result)) return true;
    // The Windows lookup ignores case already; the second try under the other case is
    // kept for environments whose lookup does not.
    std::string alternate;
    if (!internal::GetAlternateCaseName(variable_name, &alternate)) return false;
    return ReadExactName(alternate.c_str(), result);
  }

  bool SetVar(const char* variable_name, const std::string& new_value) override {
    return ::SetEnvironmentVariableW(UTF8ToWide(variable_name).c_str(),
                                     UTF8ToWide(new_value).c_str()) != FALSE;
  }

  bool RemoveVar(const char* variable_name) override {
    // A null value deletes the variable.
    return ::SetEnvironmentVariableW(UTF8ToWide(variable_name).c_str(), nullptr) != FALSE;
  }
};

}  // namespace

namespace internal {

bool GetAlternateCaseName(const char* variable_name, std::string* alternate) {
  const char first = variable_name[0];
  if (first >= 'a' && first <= 'z') {
    *alternate = ToUpperASCII(variable_name);
    return true;
  }
  if (first >= 'A' && first <= 'Z') {
    *alternate = ToLowerASCII(variable_name);
    return true;
  }
  return false;
}

}  // namespace internal

Environment::~Environment() = default;

bool Environment::HasVar(const char* variable_name) { return GetVar(variable_name, nullptr); }

// static
Environment* Environment::Create() { return new WindowsEnvironment(); }

}  // namespace base
