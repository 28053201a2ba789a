// FilePath: a Windows path as wide text, with purely textual operations on it.
//
// '\' and '/' both separate; '\' is the one inserted. A leading "X:" is a drive letter
// (X an ASCII letter), a leading double separator names a share.
//
//   DirName:   C:\dir\f.exe => C:\dir   C:\f.exe => C:\   \\server => \\   f.exe => .
//   BaseName:  C:\dir\f.exe => f.exe    C:\ => \          C: => (empty)    C:f => f
//   Append:    . + x => x    C: + x => C:x    a/ + b => a\b    x\\ + (empty) => x
#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace base {

class FilePath {
 public:
  typedef std::wstring StringType;
  typedef wchar_t CharType;

  static const CharType PATH_SEPARATORS[];         // L"\\/"
  static const CharType CURRENT_DIRECTORY_NAME[];  // L"."
  static const CharType PARENT_DIRECTORY_NAME[];   // L".."

  FilePath() = default;
  // Keeps the text up to its first NUL unit.
  explicit FilePath(const StringType& path);

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }

  static bool IsSeparator(CharType c);

  FilePath DirName() const;
  FilePath BaseName() const;
  FilePath Append(const StringType& component) const;
  FilePath AppendASCIIComponent(std::string_view component) const;
  FilePath TrimTrailingSeparators() const;
  void SplitComponents(std::vector<StringType>* components) const;
  bool HasParentReference() const;

  // Drive letters compare without regard to ASCII case; every other unit exactly.
  bool operator==(const FilePath& that) const;
  bool operator!=(const FilePath& that) const { return !(*this == that); }

 private:
  StringType path_;
};

// C:\x and \\x are absolute; C:x, C:, \x, / and x are not.
bool IsPathAbsolute(const FilePath::StringType& path);

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_H_
