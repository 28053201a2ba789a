// FilePath: textual operations on Windows paths; nothing here touches the file system.
#include "base/files/file_path.h"

#include "base/check.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

const FilePath::CharType FilePath::PATH_SEPARATORS[] = L"\\/";
const FilePath::CharType FilePath::CURRENT_DIRECTORY_NAME[] = L".";
const FilePath::CharType FilePath::PARENT_DIRECTORY_NAME[] = L"..";

namespace {

typedef FilePath::StringType StringType;
const StringType::size_type kNone = StringType::npos;

// Units a parent-referring component may consist of (it must also contain "..").
const wchar_t kParentReferenceUnits[] = L". \n\r\t";

bool IsASCIILetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Position of the drive colon (always 1) or kNone. Only A-Z and a-z are drive letters:
// "1:\x" and "é:\x" have none.
StringType::size_type DriveColonPosition(const StringType& path) {
  if (path.size() >= 2 && path[1] == L':' && IsASCIILetter(path[0])) return 1;
  return kNone;
}

// Length of the drive part "X:": 2 with a drive letter, 0 without. It is the colon's
// position + 1, the first position a root separator can take.
StringType::size_type DriveEnd(const StringType& path) {
  const StringType::size_type colon = DriveColonPosition(path);
  return colon == kNone ? 0 : colon + 1;
}

bool IsAllSeparators(const StringType& text) {
  return text.find_first_not_of(FilePath::PATH_SEPARATORS) == kNone;
}

// Removes trailing separators, but keeps a single leading one (or the one after "X:"), and
// keeps a leading pair together ("\\", "X:\\") unless three or more led, then one stays:
//   a\b\\ => a\b   \ => \   \\ => \\   \\\ => \   C:\\ => C:\\   C:\\\ => C:\   .
void StripTrailingSeparators(StringType* path) {
  // One past the first possible root separator: 1, or 3 after a drive letter.
  const StringType::size_type start = DriveEnd(*path) + 1;
  StringType::size_type last_stripped = kNone;
  for (StringType::size_type pos = path->size();
       pos > start && FilePath::IsSeparator((*path)[pos - 1]); --pos) {
    // The separator at start is kept when it and the one before it are the leading pair
    // and no third separator followed them.
    if (pos != start + 1 || last_stripped == start + 2 ||
        !FilePath::IsSeparator((*path)[start - 1])) {
      path->resize(pos - 1);
      last_stripped = pos;
    }
  }
}

}  // namespace

FilePath::FilePath(const StringType& path) : path_(path.substr(0, path.find(L'\0'))) {}

// static
bool FilePath::IsSeparator(CharType c) {
  return c == PATH_SEPARATORS[0] || c == PATH_SEPARATORS[1];
}

bool IsPathAbsolute(const FilePath::StringType& path) {
  const StringType::size_type colon = DriveColonPosition(path);
  if (colon != kNone) {
    // "C:\x" is absolute; "C:x" is relative to drive C's current directory.
    return path.size() > colon + 1 && FilePath::IsSeparator(path[colon + 1]);
  }
  // Only a share ("\\server", "//x") counts: "\x" depends on the current drive.
  return path.size() >= 2 && FilePath::IsSeparator(path[0]) && FilePath::IsSeparator(path[1]);
}

FilePath FilePath::DirName() const {
  StringType text = path_;
  StripTrailingSeparators(&text);

  const StringType::size_type drive_end = DriveEnd(text);
  const StringType::size_type last_separator = text.find_last_of(PATH_SEPARATORS);
  if (last_separator == kNone) {
    // "f.exe" => "", "C:f.exe" => "C:".
    text.resize(drive_end);
  } else if (last_separator == drive_end) {
    // In the root: the root separator stays ("C:\f.exe" => "C:\").
    text.resize(drive_end + 1);
  } else if (last_separator == drive_end + 1 && IsSeparator(text[drive_end])) {
    // Under a leading pair: both stay ("\\server" => "\\").
    text.resize(drive_end + 2);
  } else if (last_separator != 0) {
    text.resize(last_separator);
  }
  StripTrailingSeparators(&text);
  if (text.empty()) text = CURRENT_DIRECTORY_NAME;
  return FilePath(text);
}

FilePath FilePath::BaseName() const {
  StringType text = path_;
  StripTrailingSeparators(&text);

  const StringType::size_type drive_end = DriveEnd(text);
  text.erase(0, drive_end);
  // A text that is all root ("\", "\\") is its own base name.
  const StringType::size_type last_separator = text.find_last_of(PATH_SEPARATORS);
  if (last_separator != kNone && last_separator < text.size() - 1)
    text.erase(0, last_separator + 1);
  return FilePath(text);
}

FilePath FilePath::Append(const StringType& component) const {
  // The component counts up to its first NUL unit; copy only when it has one.
  const StringType* appended = &component;
  StringType without_nul;
  const StringType::size_type nul = component.find(L'\0');
  if (nul != kNone) {
    without_nul = component.substr(0, nul);
    appended = &without_nul;
  }

  DCHECK(!IsPathAbsolute(*appended));

  // "." + x is x, never ".\x".
  if (path_ == CURRENT_DIRECTORY_NAME) return FilePath(*appended);

  StringType text = path_;
  StripTrailingSeparators(&text);
  // No separator after a bare drive: "C:" + x is "C:x", relative to that drive.
  if (!appended->empty() && !text.empty() && !IsSeparator(text.back()) &&
      DriveEnd(text) != text.size()) {
    text.push_back(PATH_SEPARATORS[0]);
  }
  text.append(*appended);
  return FilePath(text);
}

FilePath FilePath::AppendASCIIComponent(std::string_view component) const {
  DCHECK(IsStringASCII(component));
  return Append(ASCIIToWide(component));
}

FilePath FilePath::TrimTrailingSeparators() const {
  StringType text = path_;
  StripTrailingSeparators(&text);
  return FilePath(text);
}

void FilePath::SplitComponents(std::vector<StringType>* components) const {
  DCHECK(components);
  if (!components) return;
  components->clear();
  if (path_.empty()) return;

  // Collected from the last name back to the drive, then reversed. DirName only ever cuts
  // its text or yields ".", so the walk reaches a fixed point.
  std::vector<StringType> reversed;
  FilePath current = *this;
  FilePath parent = current.DirName();
  while (current != parent) {
    StringType base = current.BaseName().value();
    if (!IsAllSeparators(base)) reversed.push_back(std::move(base));
    current = parent;
    parent = current.DirName();
  }

  const StringType root = current.BaseName().value();
  if (!root.empty() && root != CURRENT_DIRECTORY_NAME) reversed.push_back(root);

  const StringType::size_type drive_end = DriveEnd(parent.value());
  if (drive_end != 0) reversed.push_back(parent.value().substr(0, drive_end));

  components->assign(reversed.rbegin(), reversed.rend());
}

bool FilePath::HasParentReference() const {
  std::vector<StringType> components;
  SplitComponents(&components);
  // Blanks and extra dots around ".." count too: the system's name normalisation trims
  // trailing dots and blanks, so such a component may still reach the parent.
  for (const StringType& component : components) {
    if (component.find_first_not_of(kParentReferenceUnits) == kNone &&
        component.find(PARENT_DIRECTORY_NAME) != kNone) {
      return true;
    }
  }
  return false;
}

bool FilePath::operator==(const FilePath& that) const {
  const StringType::size_type drive_end = DriveEnd(path_);
  const StringType::size_type that_drive_end = DriveEnd(that.path_);
  if (drive_end == 0 || that_drive_end == 0) return path_ == that.path_;
  // Both drive parts are "X:": the letter without regard to case, the rest exactly.
  return StartsWith(path_, std::wstring_view(that.path_).substr(0, that_drive_end), false) &&
         path_.compare(drive_end, kNone, that.path_, that_drive_end, kNone) == 0;
}

}  // namespace base
