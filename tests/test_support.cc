// Helpers shared by the test programs.
#include "tests/test_support.h"

#include <vector>

namespace test {

ScopedTempDir::ScopedTempDir() {
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp, length);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  static LONG counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    wchar_t name[64];
    wsprintfW(name, L"\\qvtest_%lu_%lu_%ld", ::GetCurrentProcessId(), ::GetTickCount(),
              ::InterlockedIncrement(&counter));
    std::wstring candidate = base + name;
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) DeleteTree(path_);
}

std::wstring ScopedTempDir::Child(const std::wstring& relative) const {
  return path_ + L"\\" + relative;
}

std::wstring ExecutablePath() {
  wchar_t buffer[32768];
  DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, length);
}

std::wstring ExecutableDirectory() {
  std::wstring path = ExecutablePath();
  return path.substr(0, path.find_last_of(L"\\/"));
}

int RunProcess(const std::wstring& command_line, DWORD timeout_ms,
               const std::wstring& current_directory) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> text(command_line.begin(), command_line.end());
  text.push_back(L'\0');
  if (!::CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        current_directory.empty() ? nullptr : current_directory.c_str(),
                        &startup, &process)) {
    return -1;
  }
  ::CloseHandle(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &code);
  } else {
    ::TerminateProcess(process.hProcess, 1);
  }
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

bool ReadFileBytes(const std::wstring& path, std::string* contents) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  contents->clear();
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    contents->append(buffer, read);
  }
  ::CloseHandle(file);
  return true;
}

bool WriteFileBytes(const std::wstring& path, const std::string& contents) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                        nullptr);
  ::CloseHandle(file);
  return ok && written == contents.size();
}

bool CreateDirectoryTree(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut > 2) CreateDirectoryTree(path.substr(0, cut));
  return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
}

void DeleteTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace test
