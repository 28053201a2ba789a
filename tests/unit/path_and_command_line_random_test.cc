// Random path and command-line texts (fixed seeds, bounded counts) through FilePath and
// CommandLine::ParseText: nothing crashes and the structural invariants hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/log_settings.h"
#include "base/strings/string_util.h"

namespace {

using base::CommandLine;
using base::FilePath;

// A small deterministic generator, so that a failure names a reproducible case.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

std::wstring RandomText(Random* random, const std::wstring& alphabet, uint32_t max_length) {
  std::wstring text;
  const uint32_t length = random->Next(max_length + 1);
  for (uint32_t i = 0; i < length; ++i) text.push_back(alphabet[random->Next(alphabet.size())]);
  return text;
}

bool IsPrefixOrDot(const std::wstring& candidate, const std::wstring& text) {
  return candidate == L"." || text.compare(0, candidate.size(), candidate) == 0;
}

// Separators weigh more than letters so that roots, shares and runs of separators are common.
const wchar_t kPathUnits[] = L"\\\\\\///::..  abCz1\0\u00e9\u3000";
const std::wstring kPathAlphabet(kPathUnits, sizeof(kPathUnits) / sizeof(wchar_t) - 1);

TEST(PathRandomTest, OperationsKeepInvariants) {
  Random random(20240611);
  for (int round = 0; round < 4000; ++round) {
    const std::wstring text = RandomText(&random, kPathAlphabet, 16);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(text));
    const FilePath path(text);
    ASSERT_EQ(std::wstring::npos, path.value().find(L'\0'));
    EXPECT_EQ(text.substr(0, text.find(L'\0')), path.value());

    // DirName cuts its text (or gives ".") and ends at a fixed point within length+2 steps.
    FilePath current = path;
    size_t steps = 0;
    while (current.DirName() != current && steps <= path.value().size() + 2) {
      const FilePath parent = current.DirName();
      ASSERT_TRUE(IsPrefixOrDot(parent.value(), current.value()));
      ASSERT_EQ(std::wstring::npos, parent.value().find(L'\0'));
      EXPECT_FALSE(parent.empty());
      current = parent;
      ++steps;
    }
    EXPECT_LE(steps, path.value().size() + 2);
    EXPECT_EQ(current.value(), current.DirName().value());
    // A drive root survives, and so does a share's leading pair; three or more leading
    // separators strip down to one, which is no longer absolute.
    const std::wstring& value = path.value();
    const bool has_drive =
        value.size() >= 2 && value[1] == L':' &&
        ((value[0] >= L'a' && value[0] <= L'z') || (value[0] >= L'A' && value[0] <= L'Z'));
    const size_t drive_end = has_drive ? 2 : 0;
    const size_t root_end = std::min(value.find_first_not_of(L"\\/", drive_end), value.size());
    if (base::IsPathAbsolute(value) && (has_drive || root_end - drive_end == 2)) {
      EXPECT_TRUE(base::IsPathAbsolute(current.value()));
    }

    const FilePath base_name = path.BaseName();
    EXPECT_EQ(std::wstring::npos, base_name.value().find(L'\0'));
    EXPECT_LE(base_name.value().size(), path.value().size());

    // Trimming is idempotent, and DirName and BaseName do not see trailing separators.
    const FilePath trimmed = path.TrimTrailingSeparators();
    EXPECT_EQ(trimmed.value(), trimmed.TrimTrailingSeparators().value());
    EXPECT_TRUE(IsPrefixOrDot(trimmed.value(), path.value()));
    EXPECT_EQ(path.DirName().value(), trimmed.DirName().value());
    EXPECT_EQ(path.BaseName().value(), trimmed.BaseName().value());

    // A plain name appended is the base name of the result.
    if (path.value() != L".") {
      const FilePath appended = path.Append(L"name");
      EXPECT_EQ(std::wstring(L"name"), appended.BaseName().value());
      EXPECT_EQ(0, appended.value().compare(0, trimmed.value().size(), trimmed.value()));
    }
    const std::wstring tail = RandomText(&random, kPathAlphabet, 6);
    // An absolute tail breaks Append's check where checks are on (FilePathTest expects it).
    if (!base::DebugChecksOn() || !base::IsPathAbsolute(tail)) {
      const FilePath appended_text = path.Append(tail);
      EXPECT_EQ(std::wstring::npos, appended_text.value().find(L'\0'));
    }

    std::vector<std::wstring> components;
    path.SplitComponents(&components);
    for (const std::wstring& component : components) {
      EXPECT_FALSE(component.empty());
      EXPECT_EQ(std::wstring::npos, component.find(L'\0'));
    }
    if (path.value().find(L"..") == std::wstring::npos) {
      EXPECT_FALSE(path.HasParentReference());
    }

    EXPECT_TRUE(path == path);
    EXPECT_TRUE(path == FilePath(path.value()));
  }
}

// Quotes, backslashes, prefixes, "=" and wide whitespace are what the parser cares about.
const wchar_t kCommandUnits[] = L"  \t\"\"\\\\--/=aBx.\u3000\u00a0\u00e9\u4e2d\0";
const std::wstring kCommandAlphabet(kCommandUnits, sizeof(kCommandUnits) / sizeof(wchar_t) - 1);

TEST(CommandLineRandomTest, ParseTextKeepsInvariants) {
  Random random(7741);
  // Where checks are on, a switch name that is not ASCII breaks a check
  // (CommandLineTest.NonASCIISwitchNameKeysByLowBytes expects it): ASCII units only there.
  std::wstring alphabet = kCommandAlphabet;
  if (base::DebugChecksOn()) {
    for (wchar_t& unit : alphabet) {
      if (unit > 0x7F) unit = L'a';
    }
  }
  CommandLine reused;
  for (int round = 0; round < 2000; ++round) {
    const std::wstring text = RandomText(&random, alphabet, 40);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(text));
    CommandLine fresh;
    fresh.ParseText(text);
    reused.ParseText(text);

    for (const CommandLine* command_line : {&fresh, &reused}) {
      const std::vector<std::wstring>& arguments = command_line->arguments();
      ASSERT_FALSE(arguments.empty());
      ASSERT_GE(command_line->loose_start(), 1u);
      ASSERT_LE(command_line->loose_start(), arguments.size());
      // Every switch entry is listed with its prefix; one key may be listed more than once.
      EXPECT_LE(command_line->switches().size(), command_line->loose_start() - 1u);
      for (uint32_t i = 1; i < command_line->loose_start(); ++i) {
        EXPECT_TRUE(arguments[i][0] == L'-' || arguments[i][0] == L'/') << arguments[i];
      }
      for (const auto& entry : command_line->switches()) {
        EXPECT_TRUE(command_line->HasSwitch(entry.first));
        EXPECT_EQ(entry.second, command_line->SwitchValue(entry.first));
      }
      // The program path and loose arguments arrive trimmed.
      for (size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0 && i < command_line->loose_start()) continue;
        std::wstring trimmed;
        base::TrimWhitespace(arguments[i], base::TRIM_ALL, &trimmed);
        EXPECT_EQ(trimmed, arguments[i]);
      }
    }
    // A text blank up to its first NUL leaves the reused object as it was; any other
    // replaces it entirely.
    std::wstring trimmed_text;
    base::TrimWhitespace(text.substr(0, text.find(L'\0')), base::TRIM_ALL, &trimmed_text);
    if (!trimmed_text.empty()) {
      EXPECT_EQ(fresh.arguments(), reused.arguments());
      EXPECT_EQ(fresh.switches(), reused.switches());
    }
  }
}

}  // namespace
