// FilePath: directory and base names, appending, separator stripping, components, parent
// references, the absolute test and equality, on Windows path text.
#include "base/files/file_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/failed_check.h"

namespace {

using base::FilePath;

struct PathCase {
  const wchar_t* input;
  const wchar_t* expected;
};

// The cases show DirName's rules. Trailing separators go before the last component is cut. The
// separator after a drive letter, or at the root, stays. A leading pair of separators stays
// together. A path with no directory part gives ".". For example, "a\\b\\\\" first loses its two
// trailing separators to become "a\\b", and is then cut at the last separator to give "a".
TEST(FilePathTest, DirName) {
  const PathCase cases[] = {
      {L"C:\\dir\\f.exe", L"C:\\dir"},  // no trailing separator
      {L"C:\\f.exe", L"C:\\"},          // the root separator stays
      {L"C:/f.exe", L"C:/"},
      {L"\\\\server\\share", L"\\\\server"},
      {L"\\\\server\\share\\f", L"\\\\server\\share"},
      {L"\\\\server", L"\\\\"},  // the leading pair stays together
      {L"//server", L"//"},
      {L"f.exe", L"."},
      {L"", L"."},
      {L"C:f.exe", L"C:"},
      {L"C:\\", L"C:\\"},
      {L"C:", L"C:"},
      {L"c:", L"c:"},
      {L"\\", L"\\"},
      {L"/", L"/"},
      {L"\\\\", L"\\\\"},
      {L"\\\\\\", L"\\"},  // three leading separators: one stays
      {L"\\\\\\a", L"\\\\"},
      {L"C:\\\\", L"C:\\\\"},
      {L"C:\\\\a", L"C:\\\\"},
      {L"C:\\\\\\", L"C:\\"},
      {L"\\a", L"\\"},
      {L"a\\b\\\\", L"a"},
      {L"dir\\f.exe\\", L"dir"},
      {L"a/b/", L"a"},
      {L"a\\\\b", L"a"},
      {L"..", L"."},
      {L"a\\..", L"a"},
      {L"1:\\x", L"1:"},            // 1 is no drive letter
      {L"\u00e9:\\x", L"\u00e9:"},  // nor is U+00E9
      {L"C:dir\\f", L"C:dir"},
  };
  // Each case runs on its own path, so a failing case does not stop the rest of the table.
  for (const PathCase& c : cases) {
    // Tags any failure with the input path, so the broken row of the table can be found.
    SCOPED_TRACE(c.input);
    // Compares value() text rather than FilePath objects, so a mismatch prints both strings.
    EXPECT_EQ(std::wstring(c.expected), FilePath(c.input).DirName().value());
  }
}

// Applies DirName repeatedly until it returns its own input. The cases give that fixed point for a
// drive root, a drive-relative path, a rooted path, a UNC path, a relative path and a doubled
// drive separator.
TEST(FilePathTest, DirNameEndsAtFixedPoint) {
  const PathCase cases[] = {
      {L"C:\\a\\b\\c.txt", L"C:\\"},      {L"C:a\\b", L"C:"}, {L"\\a\\b", L"\\"},
      {L"\\\\server\\share\\a", L"\\\\"}, {L"a\\b\\c", L"."}, {L"C:\\\\a\\b", L"C:\\\\"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    FilePath path(c.input);
    // The ten-step bound ends the loop even if DirName never settles, so the expectations below
    // fail instead of the test hanging. For example, "C:\\a\\b\\c.txt" goes to "C:\\a\\b", then
    // "C:\\a", then "C:\\", which DirName returns unchanged.
    for (int step = 0; step < 10 && path.DirName() != path; ++step) path = path.DirName();
    EXPECT_EQ(std::wstring(c.expected), path.value());
    // Confirms that the end point is a true fixed point, not just wherever the tenth step stopped.
    EXPECT_EQ(path.value(), path.DirName().value());
  }
}

// BaseName returns the part DirName cuts off: the last component once trailing separators are
// gone, or the root text itself when only a root is left ("C:\\" gives "\\", and "\\\\" stays
// whole). A bare drive gives an empty name. "1:" is not a drive, so it is its own base name.
TEST(FilePathTest, BaseName) {
  const PathCase cases[] = {
      {L"C:\\dir\\f.exe", L"f.exe"},
      {L"dir\\f.exe\\", L"f.exe"},
      {L"dir/f.exe//", L"f.exe"},
      {L"C:\\", L"\\"},
      {L"C:", L""},
      {L"\\\\", L"\\\\"},
      {L"\\", L"\\"},
      {L"\\\\\\", L"\\"},
      {L"C:\\\\", L"\\\\"},
      {L"C:\\\\\\", L"\\"},
      {L"C:f", L"f"},
      {L"\\\\server", L"server"},
      {L"\\\\server\\share", L"share"},
      {L"f.exe", L"f.exe"},
      {L"", L""},
      {L".", L"."},
      {L"a\\..", L".."},
      {L"1:\\x", L"x"},
      {L"1:", L"1:"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(std::wstring(c.expected), FilePath(c.input).BaseName().value());
  }
}

// Trailing separators are removed down to a root but never into it; the root is one leading
// separator, a leading pair, or the separator after a drive letter. A run of three or more leading
// separators counts as a single one. So five backslashes end as "\\", which matches DirName's
// three-separator case.
TEST(FilePathTest, TrimTrailingSeparators) {
  const PathCase cases[] = {
      {L"a\\b\\\\", L"a\\b"},
      {L"a/b/", L"a/b"},
      {L"a\\/\\/", L"a"},
      {L"\\", L"\\"},
      {L"/", L"/"},
      {L"\\\\", L"\\\\"},
      {L"//", L"//"},
      {L"\\\\\\", L"\\"},
      {L"\\\\\\\\\\", L"\\"},
      {L"C:\\", L"C:\\"},
      {L"C:\\\\", L"C:\\\\"},
      {L"C:\\\\\\", L"C:\\"},
      {L"C:x\\", L"C:x"},
      {L"C:", L"C:"},
      {L"", L""},
      {L"\\\\server\\", L"\\\\server"},
      {L"1:\\", L"1:"},  // no drive letter: the separator is an ordinary trailing one
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    const FilePath path(c.input);
    EXPECT_EQ(std::wstring(c.expected), path.TrimTrailingSeparators().value());
    // TrimTrailingSeparators returns a new path, and this check confirms the source value is left
    // as constructed.
    EXPECT_EQ(std::wstring(c.input), path.value());  // the original is left alone
  }
}

// One append case: the base path, the component as narrow text, and the joined path that both
// overloads must return.
struct AppendCase {
  const wchar_t* path;
  std::string component;  // ASCII, so that both overloads can take it
  const wchar_t* expected;
};

// Append and AppendASCIIComponent must agree on every case. A base of "." or "" disappears.
// Trailing separators of the base are replaced by one backslash. A bare drive "C:" is joined
// without a separator, while "1:", not being a drive, gets one. Separators inside the component
// are kept as written. For example, "C:\\\\\\" plus "x" trims to the drive's single separator and
// gives "C:\\x".
TEST(FilePathTest, AppendAndAppendASCIIComponent) {
  const AppendCase cases[] = {
      {L".", "x", L"x"},  // never .\x
      {L".", "", L""},
      {L"", "x", L"x"},
      {L"x", "", L"x"},
      {L"x\\\\", "", L"x"},
      {L"a", "b", L"a\\b"},
      {L"a/", "b", L"a\\b"},  // the old separator goes, the preferred one is inserted
      {L"a", "b/c", L"a\\b/c"},
      {L"C:", "x", L"C:x"},
      {L"C:\\", "x", L"C:\\x"},
      {L"C:\\\\\\", "x", L"C:\\x"},
      {L"\\", "x", L"\\x"},
      {L"\\\\", "x", L"\\\\x"},
      {L"\\\\server", "share", L"\\\\server\\share"},
      {L"..", "x", L"..\\x"},
      {L".\\", "x", L".\\x"},
      {L"1:", "x", L"1:\\x"},
      {L"a", std::string("b\0c", 3), L"a\\b"},  // the component ends at its NUL
      {L"a", std::string("\0b", 2), L"a"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << c.path << " component " << c.component);
    // Widens each byte into one wchar_t so the same case drives the wide overload. Embedded NUL
    // bytes carry over, because the iterators cover the string's full length.
    const std::wstring wide(c.component.begin(), c.component.end());
    const FilePath path(c.path);
    EXPECT_EQ(std::wstring(c.expected), path.Append(wide).value());
    EXPECT_EQ(std::wstring(c.expected), path.AppendASCIIComponent(c.component).value());
    // Both appends return new paths; the base keeps its text.
    EXPECT_EQ(std::wstring(c.path), path.value());
  }
}

// An absolute component breaks Append's check; where checks are off it is appended like any
// other.
TEST(FilePathTest, AppendAbsoluteComponent) {
  const FilePath path(L"a");
  if (base::DebugChecksOn()) {
    EXPECT_CHECK_FAILS(path.Append(L"C:\\x"), "!IsPathAbsolute");
    return;
  }
  // Without checks, the component's drive and separator are kept as plain text after the inserted
  // backslash.
  EXPECT_EQ(std::wstring(L"a\\C:\\x"), path.Append(L"C:\\x").value());
  EXPECT_EQ(std::wstring(L"a\\C:\\x"), path.AppendASCIIComponent("C:\\x").value());
}

TEST(FilePathTest, AppendASCIIComponentWidensNonASCIIAsSignedBytes) {
  // 0xE9 is no ASCII; it is widened as the signed byte it is, not refused (where checks are
  // on, that breaks the component's check).
  if (base::DebugChecksOn()) {
    EXPECT_CHECK_FAILS(FilePath(L"a").AppendASCIIComponent("\xe9"), "IsStringASCII");
    return;
  }
  // As a signed char, 0xE9 is -23; converted to a 16-bit wchar_t it wraps to 65536 - 23 = 65513,
  // which is 0xFFE9.
  EXPECT_EQ(std::wstring(L"a\\\xffe9"), FilePath(L"a").AppendASCIIComponent("\xe9").value());
}

struct SplitCase {
  const wchar_t* input;
  std::vector<std::wstring> expected;
};

// SplitComponents returns the drive as its own component, then the root separators as written
// (one, or a pair), then each named part. Empty parts between doubled separators and after a
// trailing separator are dropped. "." and "" give no components. "1:" comes out whole but has no
// root after it.
TEST(FilePathTest, SplitComponents) {
  const SplitCase cases[] = {
      {L"C:\\a\\b", {L"C:", L"\\", L"a", L"b"}},
      {L"c:/a/b/", {L"c:", L"/", L"a", L"b"}},
      {L"\\\\server\\share", {L"\\\\", L"server", L"share"}},
      {L"a\\..\\b", {L"a", L"..", L"b"}},
      {L"a\\\\b", {L"a", L"b"}},
      {L"/", {L"/"}},
      {L"\\a", {L"\\", L"a"}},
      {L"C:", {L"C:"}},
      {L"C:\\", {L"C:", L"\\"}},
      {L"C:a", {L"C:", L"a"}},
      {L"C:\\\\a", {L"C:", L"\\\\", L"a"}},
      {L"\\\\\\a", {L"\\\\", L"a"}},
      {L"1:\\x", {L"1:", L"x"}},
      {L".", {}},
      {L"", {}},
      {L"a", {L"a"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::wstring> components = {L"left over"};  // replaced, not appended to
    FilePath(c.input).SplitComponents(&components);
    // Compares the whole vector, so both the order and the count of components must match.
    EXPECT_EQ(c.expected, components);
  }
}

// With debug checks on, a null list fails a check whose text names "components". Without checks,
// the call returns and the path is unchanged.
TEST(FilePathTest, SplitComponentsWithoutListDoesNothing) {
  FilePath path(L"C:\\a");
  if (base::DebugChecksOn()) {
    EXPECT_CHECK_FAILS(path.SplitComponents(nullptr), "components");
    return;
  }
  path.SplitComponents(nullptr);
  EXPECT_EQ(std::wstring(L"C:\\a"), path.value());
}

// The cases show that a component counts as a parent reference when it is made only of full stops
// and whitespace and has two full stops side by side. So " ..", "...", ". .." and "..\t" count,
// while "..b", "b.." and ". ." do not.
TEST(FilePathTest, HasParentReference) {
  const struct {
    const wchar_t* input;
    bool expected;
  } cases[] = {
      {L"a\\..\\b", true},   {L"a\\ ..\\b", true},  // blank then ..
      {L"a\\...\\b", true},                         // three full stops
      {L"a\\. ..\\b", true},                        // full stop, blank, ..
      {L"a\\..\t\\b", true}, {L"a\\..\r\n\\b", true},
      {L"..", true},         {L"..\\x", true},
      {L"C:\\..", true},     {L"a/../b", true},
      {L"a\\..b\\c", false},  // .. then a letter
      {L"a\\b..\\c", false}, {L"a\\.\\b", false},
      {L"a\\. .\\b", false},  // no two full stops in a row
      {L".", false},         {L"", false},
      {L"C:\\a\\b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, FilePath(c.input).HasParentReference());
  }
}

// A path is absolute when it starts with an ASCII drive letter, a colon and a separator, or with
// any two separators. A single leading separator, a bare drive and "C:x" are all relative.
TEST(FilePathTest, IsPathAbsolute) {
  const struct {
    const wchar_t* input;
    bool expected;
  } cases[] = {
      {L"C:\\x", true},       {L"C:/x", true}, {L"c:\\", true},
      {L"C:x", false},        {L"C:", false},  {L"\\\\server\\share", true},
      {L"//x", true},         {L"\\\\", true}, {L"\\\\x", true},
      {L"\\x", false},        {L"/x", false},  {L"/", false},
      {L"x", false},          {L"", false},    {L"1:\\x", false},
      {L"\u00e9:\\x", false},  // not a drive letter, and no leading pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, base::IsPathAbsolute(c.input));
  }
}

// Only the two ASCII separators count. Lookalike code points, and a unit whose low byte alone
// would read as a backslash, are refused, so whole wchar_t units are compared.
TEST(FilePathTest, IsSeparator) {
  const struct {
    wchar_t unit;
    bool expected;
  } cases[] = {
      {L'\\', true},      {L'/', true},   {L':', false},      {L'.', false},
      {L'a', false},      {L'\0', false}, {L'\x2215', false},  // U+2215 DIVISION SLASH
      {L'\xff3c', false},                                      // U+FF3C FULLWIDTH REVERSE SOLIDUS
      {L'\x015c', false},                                      // low byte is '\'
  };
  for (const auto& c : cases) {
    // Traces the unit as a number, because a lone wide unit may not print readably.
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(c.expected, FilePath::IsSeparator(c.unit));
  }
}

// Equality folds case only for an ASCII drive letter in front of a colon. Every other unit,
// including separators and letters later in the path, must match exactly.
TEST(FilePathTest, Equality) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {
      {L"c:\\Dir", L"C:\\Dir", true},  // only the drive letter ignores case
      {L"C:\\Dir", L"C:\\dir", false},
      {L"C:", L"c:", true},
      {L"c:x", L"C:x", true},
      {L"C:\\x", L"D:\\x", false},
      {L"C:\\x", L"\\x", false},
      {L"a", L"A", false},
      {L"\\x", L"/x", false},  // separators are compared as units
      {L"", L"", true},
      {L"1:\\x", L"1:\\x", true},
      {L"\u00e9:\\x", L"\u00c9:\\x", false},  // not a drive letter: exact units
      {L"a:", L"[:", false},                  // '[' is no letter, so no case folding happens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    const FilePath a(c.a), b(c.b);
    // Checks both operand orders and operator!=, so an operator that is one-sided or disagrees
    // with its opposite fails.
    EXPECT_EQ(c.equal, a == b);
    EXPECT_EQ(c.equal, b == a);
    EXPECT_EQ(!c.equal, a != b);
  }
}

// A path built from a std::wstring keeps only the text before its first NUL, and empty() agrees
// with that shortened text.
TEST(FilePathTest, TextEndsAtFirstNul) {
  const struct {
    std::wstring input;
    const wchar_t* expected;
  } cases[] = {
      {std::wstring(L"C:\\a\0b", 6), L"C:\\a"},
      {std::wstring(L"\0abc", 4), L""},
      {std::wstring(L"abc\0", 4), L"abc"},
      {L"abc", L"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const FilePath path(c.input);
    EXPECT_EQ(std::wstring(c.expected), path.value());
    EXPECT_EQ(path.value().empty(), path.empty());
    // Copies carry the text unchanged.
    const FilePath copy(path);
    FilePath assigned(L"other");
    assigned = path;
    EXPECT_EQ(path.value(), copy.value());
    EXPECT_EQ(path.value(), assigned.value());
  }
  // A default-constructed path is empty.
  EXPECT_TRUE(FilePath().empty());
}

}  // namespace
