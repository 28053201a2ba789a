// CommandLine: switch classification and normalisation through every way of filling the
// object, command-line texts split by the system, and Init over a real process's command line.
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/failed_check.h"
#include "tests/test_support.h"

namespace {

using base::CommandLine;

// Each pair is a key, as the object stores it (ASCII-lowered bytes), and its wide value; tests
// build these lists in the order switches() iterates, which the cases show to be the keys' byte
// order.
typedef std::vector<std::pair<std::string, std::wstring>> SwitchList;

// Copied into a vector so that EXPECT_EQ checks the order of the switches as well as their
// contents.
SwitchList SwitchesOf(const CommandLine& command_line) {
  return SwitchList(command_line.switches().begin(), command_line.switches().end());
}

// arguments() always holds entry 0, even after blank text (it is then L""), so begin() + 1 never
// passes end().
std::vector<std::wstring> AfterProgram(const CommandLine& command_line) {
  return std::vector<std::wstring>(command_line.arguments().begin() + 1,
                                   command_line.arguments().end());
}

// listed shows the stored form: switch arguments first in order of arrival, with the name lowered
// and the prefix kept, then loose arguments; loose_start is the index of the first loose one. For
// {a, --x=1, b, --X=2}: program at 0, two switch arguments at 1 and 2, so loose_start is 3, while
// the key x keeps only the last value, 2.
struct ListCase {
  std::vector<std::wstring> arguments;  // after the program
  SwitchList switches;
  std::vector<std::wstring> listed;  // arguments() after entry 0
  uint32_t loose_start;
};

// Each case must give the same result through all three ways of filling the object below. These
// cases hold no quote and no backslash, which the quoted-text test relies on: either would change
// how the system splits the text.
const ListCase kListCases[] = {
    {{L"--debug"}, {{"debug", L""}}, {L"--debug"}, 2},
    {{L"/Draxen-Version=2.1.0.5", L"file.txt"},
     {{"draxen-version", L"2.1.0.5"}},
     {L"/draxen-version=2.1.0.5", L"file.txt"},
     2},
    {{L"a", L"--x=1", L"b", L"--X=2"}, {{"x", L"2"}}, {L"--x=1", L"--x=2", L"a", L"b"}, 3},
    {{L"-a=b=c"}, {{"a", L"b=c"}}, {L"-a=b=c"}, 2},
    {{L"a", L"--", L"--debug"}, {}, {L"a", L"--", L"--debug"}, 1},
    {{L"-", L"/", L"--"}, {}, {L"-", L"/", L"--"}, 1},
    {{L"---x"}, {{"-x", L""}}, {L"---x"}, 2},
    {{L"--=v"}, {{"", L"v"}}, {L"--=v"}, 2},
    {{}, {}, {}, 1},
    {{L"--b", L"-a", L"/c=C"},  // keys in byte order, arguments in order of arrival
     {{"a", L""}, {"b", L""}, {"c", L"C"}},
     {L"--b", L"-a", L"/c=C"},
     4},
    {{L"x", L"--", L"-y", L"--", L"/z"}, {}, {L"x", L"--", L"-y", L"--", L"/z"}, 1},
    {{L"--Mixed=Case Value"}, {{"mixed", L"Case Value"}}, {L"--mixed=Case Value"}, 2},
    {{L"--k= v"}, {{"k", L" v"}}, {L"--k= v"}, 2},        // a blank after "=" stays
    {{L"  --k=v \u3000"}, {{"k", L"v"}}, {L"--k=v"}, 2},  // the argument is trimmed first
};

// Entry 0 is left to the callers, as each way of filling the object gives it differently.
void ExpectContents(const ListCase& c, const CommandLine& command_line) {
  EXPECT_EQ(c.switches, SwitchesOf(command_line));
  EXPECT_EQ(c.listed, AfterProgram(command_line));
  EXPECT_EQ(c.loose_start, command_line.loose_start());
}

TEST(CommandLineTest, InitFromListOfStrings) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<std::wstring> list = {L"prog.exe"};
    list.insert(list.end(), c.arguments.begin(), c.arguments.end());
    CommandLine command_line;
    command_line.InitFromList(list);
    EXPECT_EQ(std::wstring(L"prog.exe"), command_line.arguments()[0]);
    ExpectContents(c, command_line);
  }
}

// The pointers point into c.arguments, which outlives the call because c refers to the static case
// table.
TEST(CommandLineTest, InitFromCountedArray) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<const wchar_t*> array = {L"prog.exe"};
    for (const std::wstring& argument : c.arguments) array.push_back(argument.c_str());
    CommandLine command_line;
    command_line.InitFromList(static_cast<int>(array.size()), array.data());
    EXPECT_EQ(std::wstring(L"prog.exe"), command_line.arguments()[0]);
    ExpectContents(c, command_line);
  }
}

// An empty argument list leaves the text as just L"prog.exe", which gives the same empty result as
// the other two ways of filling the object.
TEST(CommandLineTest, ParseTextOfQuotedArguments) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // Every argument quoted: the splitter removes the quotes and keeps the blanks inside.
    std::wstring text = L"prog.exe";
    for (const std::wstring& argument : c.arguments) text += L" \"" + argument + L"\"";
    CommandLine command_line;
    command_line.ParseText(text);
    EXPECT_EQ(std::wstring(L"prog.exe"), command_line.arguments()[0]);
    ExpectContents(c, command_line);
  }
}

// program is checked against both arguments()[0] and program(), which must agree.
struct TextCase {
  const wchar_t* text;
  const wchar_t* program;
  SwitchList switches;
  std::vector<std::wstring> listed;
};

// In the backslash case, three backslashes before a quote are 2n+1 with n = 1, giving a\"b; the
// later --q="x y"z joins to --q=x yz and, being a switch, is listed before a\"b.
TEST(CommandLineTest, ParseTextOfCommandLines) {
  const TextCase cases[] = {
      {L"prog.exe", L"prog.exe", {}, {}},
      {L"prog.exe \"--name=two words\" x",
       L"prog.exe",
       {{"name", L"two words"}},
       {L"--name=two words", L"x"}},
      {L"\"C:\\Program Files\\Quorvin\\Quorvin.exe\" --draxen-version=2.1.0.5",
       L"C:\\Program Files\\Quorvin\\Quorvin.exe",
       {{"draxen-version", L"2.1.0.5"}},
       {L"--draxen-version=2.1.0.5"}},
      // Blanks before the program name, including U+3000 that the splitter would keep.
      {L" \t\u3000 prog.exe --debug", L"prog.exe", {{"debug", L""}}, {L"--debug"}},
      {L"\u3000\"C:\\a b\\q.exe\"", L"C:\\a b\\q.exe", {}, {}},
      {L"prog.exe \"--name=v\u3000\"", L"prog.exe", {{"name", L"v"}}, {L"--name=v"}},
      {L"prog.exe \" loose \u00a0\"", L"prog.exe", {}, {L"loose"}},
      {L"prog.exe \"--k=  v  \"", L"prog.exe", {{"k", L"  v"}}, {L"--k=  v"}},
      {L"prog.exe a -- --debug /x", L"prog.exe", {}, {L"a", L"--", L"--debug", L"/x"}},
      {L"prog.exe --k=1 --K=2", L"prog.exe", {{"k", L"2"}}, {L"--k=1", L"--k=2"}},
      {L"prog.exe /X=V", L"prog.exe", {{"x", L"V"}}, {L"/x=V"}},
      {L"prog.exe ---x --=v", L"prog.exe", {{"", L"v"}, {"-x", L""}}, {L"---x", L"--=v"}},
      // The system's quoting rules: 2n+1 backslashes before a quote give n and a quote.
      {L"prog.exe a\\\\\\\"b --q=\"x y\"z",
       L"prog.exe",
       {{"q", L"x yz"}},
       {L"--q=x yz", L"a\\\"b"}},
      {L"prog.exe    a\t\tb  ", L"prog.exe", {}, {L"a", L"b"}},
      {L"prog.exe \"\" c", L"prog.exe", {}, {L"", L"c"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine command_line;
    command_line.ParseText(c.text);
    EXPECT_EQ(std::wstring(c.program), command_line.arguments()[0]);
    EXPECT_EQ(std::wstring(c.program), command_line.program().value());
    EXPECT_EQ(c.switches, SwitchesOf(command_line));
    EXPECT_EQ(c.listed, AfterProgram(command_line));
  }
}

// ParseText of blank text leaves a filled object as it was, whereas an empty InitFromList resets
// it (see the next test).
TEST(CommandLineTest, BlankTextChangesNothing) {
  // Dividing sizeof by the unit size and subtracting one drops only the final terminator, so the
  // embedded NUL and what follows it reach ParseText; the object still sees only the blank before
  // the NUL.
  static const wchar_t kBlankBeforeNul[] = L" \0prog.exe --x";  // the text ends at the NUL
  const std::wstring blanks[] = {
      L"", L"   ", L"\t\r\n", L"\u3000\u00a0 ",
      std::wstring(kBlankBeforeNul, sizeof(kBlankBeforeNul) / sizeof(wchar_t) - 1)};
  for (const std::wstring& blank : blanks) {
    SCOPED_TRACE(testing::PrintToString(blank));
    CommandLine fresh;
    fresh.ParseText(blank);
    EXPECT_EQ(std::vector<std::wstring>{L""}, fresh.arguments());
    EXPECT_TRUE(fresh.switches().empty());
    EXPECT_EQ(1u, fresh.loose_start());

    CommandLine filled;
    filled.ParseText(L"prog.exe --a=1 b");
    filled.ParseText(blank);
    EXPECT_EQ((std::vector<std::wstring>{L"prog.exe", L"--a=1", L"b"}), filled.arguments());
    EXPECT_EQ((SwitchList{{"a", L"1"}}), SwitchesOf(filled));
  }
}

// ParseText also drops what AddSwitch put in, and both empty forms of InitFromList go back to the
// fresh state of a single L"" entry.
TEST(CommandLineTest, ReinitialisingReplacesEverything) {
  CommandLine command_line;
  command_line.ParseText(L"first.exe --one=1 loose");
  command_line.AddSwitch("extra", L"x");
  command_line.ParseText(L"second.exe /two");
  EXPECT_EQ((std::vector<std::wstring>{L"second.exe", L"/two"}), command_line.arguments());
  EXPECT_EQ((SwitchList{{"two", L""}}), SwitchesOf(command_line));
  EXPECT_EQ(2u, command_line.loose_start());

  command_line.InitFromList(std::vector<std::wstring>());
  EXPECT_EQ(std::vector<std::wstring>{L""}, command_line.arguments());
  EXPECT_TRUE(command_line.switches().empty());
  EXPECT_EQ(1u, command_line.loose_start());

  command_line.ParseText(L"third.exe --x");
  command_line.InitFromList(0, nullptr);
  EXPECT_EQ(std::vector<std::wstring>{L""}, command_line.arguments());
  EXPECT_TRUE(command_line.switches().empty());
}

// The earlier parse already stored --B=1 as --b=1 and placed the switches before the loose a, so
// parsing that stored list again must give the same list and the same switches.
TEST(CommandLineTest, InitFromOwnArgumentList) {
  CommandLine command_line;
  command_line.ParseText(L"prog.exe --B=1 a /c");
  const std::vector<std::wstring> before = command_line.arguments();
  // The list is the object's own, which re-initialisation resets first.
  command_line.InitFromList(command_line.arguments());
  EXPECT_EQ(before, command_line.arguments());
  EXPECT_EQ((SwitchList{{"b", L"1"}, {"c", L""}}), SwitchesOf(command_line));
}

// Entry 0 stops at its embedded NUL, so the --x after it is never seen as a switch; then it is
// trimmed.
TEST(CommandLineTest, ProgramPathEndsAtNulAndIsTrimmed) {
  static const wchar_t kProgram[] = L" prog.exe\0 --x";
  CommandLine command_line;
  command_line.InitFromList(std::vector<std::wstring>{
      std::wstring(kProgram, sizeof(kProgram) / sizeof(kProgram[0]) - 1), L"--y"});
  EXPECT_EQ(std::wstring(L"prog.exe"), command_line.arguments()[0]);
  EXPECT_EQ((SwitchList{{"y", L""}}), SwitchesOf(command_line));

  // SetProgramPath trims U+3000 and tab but keeps the inner blank, and it replaces entry 0 without
  // touching the rest.
  command_line.SetProgramPath(base::FilePath(L"\u3000 C:\\a b\\q.exe\t"));
  EXPECT_EQ(std::wstring(L"C:\\a b\\q.exe"), command_line.program().value());
  EXPECT_EQ(std::wstring(L"C:\\a b\\q.exe"), command_line.arguments()[0]);
  EXPECT_EQ((std::vector<std::wstring>{L"--y"}), AfterProgram(command_line));
}

// A name passed without a prefix gets "--", a given "/" or "--" prefix stays, and a name is
// lowered; switch arguments go before loose ones, so loose_start is 1 + 4 = 5. The repeated x
// keeps both arguments but only the last value.
TEST(CommandLineTest, AddSwitchAndAddArgument) {
  CommandLine command_line;
  command_line.AddSwitch("x", L"");
  command_line.AddArgument(L"loose");
  command_line.AddSwitch("/Y", L"Value");
  command_line.AddSwitch("--Z", L"");
  // AddArgument stores text as loose without parsing it, so no switch named not-parsed appears.
  command_line.AddArgument(L"--not-parsed");
  command_line.AddSwitch("x", L"again");
  EXPECT_EQ((std::vector<std::wstring>{L"", L"--x", L"/y=Value", L"--z", L"--x=again", L"loose",
                                       L"--not-parsed"}),
            command_line.arguments());
  EXPECT_EQ((SwitchList{{"x", L"again"}, {"y", L"Value"}, {"z", L""}}), SwitchesOf(command_line));
  EXPECT_EQ(5u, command_line.loose_start());
  EXPECT_FALSE(command_line.HasSwitch("not-parsed"));
}

// Only the asked name is folded, and only its ASCII letters; a prefix or part of a name does not
// match.
TEST(CommandLineTest, HasSwitchFoldsASCIICaseOnly) {
  const wchar_t* const texts[] = {L"p --Debug=On", L"p --DEBUG=On", L"p /debug=On"};
  for (const wchar_t* text : texts) {
    SCOPED_TRACE(text);
    CommandLine command_line;
    command_line.ParseText(text);
    for (const char* name : {"debug", "DEBUG", "Debug"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(command_line.HasSwitch(name));
      EXPECT_EQ(std::wstring(L"On"), command_line.SwitchValue(name));  // value keeps its case
    }
    // A prefix in the asked name is not removed.
    EXPECT_FALSE(command_line.HasSwitch("--debug"));
    EXPECT_FALSE(command_line.HasSwitch("/debug"));
    EXPECT_FALSE(command_line.HasSwitch("debu"));
  }
}

// A switch with an empty value, whether written as --empty= or --flag, is listed without "=", and
// asking for an absent switch or an empty name gives empty text.
TEST(CommandLineTest, SwitchValueIsEmptyForAbsentAndValuelessSwitches) {
  CommandLine command_line;
  command_line.ParseText(L"p --flag --empty= --set=1");
  const struct {
    const char* name;
    bool present;
    const wchar_t* value;
  } cases[] = {
      {"flag", true, L""},    {"empty", true, L""}, {"set", true, L"1"},
      {"absent", false, L""}, {"", false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.present, command_line.HasSwitch(c.name));
    EXPECT_EQ(std::wstring(c.value), command_line.SwitchValue(c.name));
  }
  EXPECT_EQ((std::vector<std::wstring>{L"--flag", L"--empty", L"--set=1"}),
            AfterProgram(command_line));
}

// An empty key comes only from "--=": "---x" strips just two dashes and stores the key -x.
TEST(CommandLineTest, EmptyKeyFromEqualsOnlySwitch) {
  CommandLine command_line;
  command_line.ParseText(L"p --=v");
  EXPECT_TRUE(command_line.HasSwitch(""));
  EXPECT_EQ(std::wstring(L"v"), command_line.SwitchValue(""));
  command_line.ParseText(L"p ---x");
  EXPECT_FALSE(command_line.HasSwitch(""));
  EXPECT_TRUE(command_line.HasSwitch("-x"));
  EXPECT_FALSE(command_line.HasSwitch("x"));
}

// Before Init there is no process object: Current answers null where checks are off (the
// child of CommandLineInitTest shows it) and breaks its check where they are on.
TEST(CommandLineTest, CurrentBeforeInitBreaksItsCheck) {
  // Without debug checks Current would simply return null here, so the test has nothing to check.
  if (!base::DebugChecksOn()) GTEST_SKIP() << "checks are off";
  EXPECT_CHECK_FAILS((void)base::CommandLine::Current(), "current_process_commandline_");
}

// With checks off, each unit is cut to its low byte and only A-Z fold: U+00E9, T and U+00C9 become
// E9, 't' and C9. "z" (7A) sorts before E9 because the keys are ordered byte by byte as unsigned
// values.
TEST(CommandLineTest, NonASCIISwitchNameKeysByLowBytes) {
  CommandLine command_line;
  if (base::DebugChecksOn()) {
    // A switch name is expected to be ASCII.
    EXPECT_CHECK_FAILS(command_line.ParseText(L"p --\u00e9T\u00c9=1 --z"), "IsStringASCII");
    return;
  }
  // U+00E9 and U+00C9 keep their low bytes E9 and C9; only A-Z fold, so C9 stays.
  command_line.ParseText(L"p --\u00e9T\u00c9=1 --z");
  EXPECT_EQ((SwitchList{{"z", L""}, {"\xe9t\xc9", L"1"}}), SwitchesOf(command_line));
  // The asked name folds its T to t while E9 and C9 stay, so the name matches the stored key.
  EXPECT_TRUE(command_line.HasSwitch("\xe9T\xc9"));
  EXPECT_EQ(std::wstring(L"1"), command_line.SwitchValue("\xe9t\xc9"));
}

// CommandLine::Init over a real process: the child (built beside this program) builds its
// process object and writes what it holds to the file named by QUORVIN_CMDLINE_REPORT.
class CommandLineInitTest : public testing::Test {
 protected:
  // The child inherits this environment, which is how it finds where to write its report.
  void SetUp() override {
    report_ = temp_.Child(L"report.txt");
    ASSERT_TRUE(::SetEnvironmentVariableW(kReportVariable, report_.c_str()));
  }
  void TearDown() override { ::SetEnvironmentVariableW(kReportVariable, nullptr); }

  // Starts the child with exactly this command line and returns its exit code.
  int RunChild(const std::wstring& command_line) {
    // Because the program path is given separately, the command line's first token can be any
    // text, such as "fake name.exe".
    test::ChildOptions options;
    // With the program given apart, the command line's first token is free text.
    options.program = test::ExecutableDirectory() + L"\\command_line_child.exe";
    test::ChildProcess child;
    if (!child.Start(command_line, options)) {
      ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
      return -1;
    }
    // A return of -1 marks a failed start; otherwise the child's own exit code is returned, which
    // is 0 only when its life-cycle steps passed and its report was written.
    return child.Wait(60000);
  }

  // The report's lines: "A <argument>", "S <key> <value>" (key widened byte by byte),
  // "L <loose_start>".
  std::vector<std::wstring> ReadReport() {
    // The bytes are read back as UTF-16 units; a stray odd byte is dropped by the division.
    std::string bytes;
    EXPECT_TRUE(test::ReadFileBytes(report_, &bytes));
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    std::vector<std::wstring> lines;
    size_t start = 0;
    // A last line with no line feed would be lost, but the child ends every line with one.
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  static constexpr const wchar_t* kReportVariable = L"QUORVIN_CMDLINE_REPORT";
  test::ScopedTempDir temp_;
  std::wstring report_;
};

// In the first case L 3 counts the program and the two switch arguments; "--" stops switch
// parsing, so /x stays loose. A valueless switch is written as "S debug " with a trailing blank.
TEST_F(CommandLineInitTest, ReadsTheProcessCommandLine) {
  const struct {
    const wchar_t* command_line;
    std::vector<std::wstring> report;
  } cases[] = {
      // The program token is not the child's real path: Init takes the text as given.
      {L"\"fake name.exe\" --Debug \"--draxen-version=2.1.0.5\" loose -- /x",
       {L"A fake name.exe", L"A --debug", L"A --draxen-version=2.1.0.5", L"A loose", L"A --",
        L"A /x", L"S debug ", L"S draxen-version 2.1.0.5", L"L 3"}},
      {L"  \t prog.exe \"--name=two words\" \u4e2d\u6587",
       {L"A prog.exe", L"A --name=two words", L"A \u4e2d\u6587", L"S name two words", L"L 2"}},
      {L"only.exe", {L"A only.exe", L"L 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    ::DeleteFileW(report_.c_str());
    // Any exit code other than 0 is one of the child's step failures from 2 to 7, or -1 for a
    // failed start.
    ASSERT_EQ(0, RunChild(c.command_line));
    EXPECT_EQ(c.report, ReadReport());
  }
}

}  // namespace
