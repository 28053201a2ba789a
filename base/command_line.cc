// CommandLine: switch classification and storage, and the process object built from the
// system's command-line text.
#include "base/command_line.h"

#include "base/check.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_includes.h"

// WIN32_LEAN_AND_MEAN leaves shellapi.h (CommandLineToArgvW) out of windows.h.
#include <shellapi.h>

namespace base {

namespace {

// Tried in this order, so that "--x" is taken with its two-unit prefix.
const wchar_t* const kSwitchPrefixes[] = {L"--", L"-", L"/"};
const wchar_t kSwitchTerminator[] = L"--";
const wchar_t kSwitchValueSeparator = L'=';

// 2, 1 or 0. A bare prefix returns its own length.
size_t SwitchPrefixLength(const std::wstring& argument) {
  for (const wchar_t* prefix : kSwitchPrefixes) {
    if (StartsWith(argument, prefix, true)) return std::wstring_view(prefix).size();
  }
  return 0;
}

// "--name=v" => "--name", "v"; "-x" => "-x", "". A bare prefix is no switch.
bool SplitSwitch(const std::wstring& argument, std::wstring* name, std::wstring* value) {
  name->clear();
  value->clear();
  const size_t prefix = SwitchPrefixLength(argument);
  if (prefix == 0 || prefix == argument.size()) return false;
  const size_t separator = argument.find(kSwitchValueSeparator);
  if (separator == std::wstring::npos) {
    *name = argument;
  } else {
    *name = argument.substr(0, separator);
    *value = argument.substr(separator + 1);
  }
  return true;
}

}  // namespace

CommandLine* CommandLine::current_process_commandline_ = nullptr;

CommandLine::CommandLine() : arguments_(1), loose_start_(1) {}

// static
bool CommandLine::Init(int /*argc*/, const char* const* /*argv*/) {
  if (current_process_commandline_) return false;
  current_process_commandline_ = new CommandLine;
  // The text is the system's, not the runtime's argv: it keeps UTF-16 and the original
  // quoting for CommandLineToArgvW.
  current_process_commandline_->ParseText(::GetCommandLineW());
  return true;
}

// static
CommandLine* CommandLine::Current() {
  DCHECK(current_process_commandline_);
  return current_process_commandline_;
}

bool CommandLine::HasSwitch(const std::string& name) const {
  return switch_values_.find(ToLowerASCII(name)) != switch_values_.end();
}

std::wstring CommandLine::SwitchValue(const std::string& name) const {
  const SwitchMap::const_iterator found = switch_values_.find(ToLowerASCII(name));
  return found == switch_values_.end() ? std::wstring() : found->second;
}

void CommandLine::ParseText(const std::wstring& text) {
  // Blanks before the program name would change how the splitter reads it (its rules for
  // entry 0 differ from the rest), and a blank text makes it return our own program path.
  // The splitter reads up to the first NUL; trimming must judge the same text, or a blank
  // head before a NUL would reach the splitter as an empty text.
  std::wstring trimmed;
  TrimWhitespace(text.substr(0, text.find(L'\0')), TRIM_ALL, &trimmed);
  if (trimmed.empty()) return;

  int count = 0;
  // Null on failure; otherwise one block, released with LocalFree.
  wchar_t** args = ::CommandLineToArgvW(trimmed.c_str(), &count);
  InitFromList(args ? count : 0, args);
  if (args) ::LocalFree(args);
}

void CommandLine::InitFromList(int count, const wchar_t* const* args) {
  std::vector<std::wstring> list;
  if (args && count > 0) {
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) list.emplace_back(args[i] ? args[i] : L"");
  }
  InitFromList(list);
}

void CommandLine::InitFromList(const std::vector<std::wstring>& args) {
  // The list may be our own arguments(), which the reset below clears.
  if (&args == &arguments_) {
    const std::vector<std::wstring> copy(args);
    InitFromList(copy);
    return;
  }

  arguments_.assign(1, std::wstring());
  switch_values_.clear();
  loose_start_ = 1;
  SetProgramPath(args.empty() ? FilePath() : FilePath(args[0]));

  bool parse_switches = true;
  std::wstring argument, name, value;
  for (size_t i = 1; i < args.size(); ++i) {
    TrimWhitespace(args[i], TRIM_ALL, &argument);
    // The terminator itself, and everything after it, stays a loose argument.
    if (argument == kSwitchTerminator) parse_switches = false;
    if (parse_switches && SplitSwitch(argument, &name, &value)) {
      AddSwitch(WideToASCII(name), value);
    } else {
      AddArgument(argument);
    }
  }
}

void CommandLine::SetProgramPath(const FilePath& path) {
  TrimWhitespace(path.value(), TRIM_ALL, &arguments_[0]);
}

void CommandLine::AddSwitch(const std::string& name, const std::wstring& value) {
  const std::string key = ToLowerASCII(name);
  std::wstring text = ASCIIToWide(key);
  const size_t prefix = SwitchPrefixLength(text);
  switch_values_[key.substr(prefix)] = value;

  // The listed form keeps the prefix it was given ("/x" stays "/x"); a bare name gets "--".
  if (prefix == 0) text.insert(0, kSwitchPrefixes[0]);
  if (!value.empty()) {
    text.push_back(kSwitchValueSeparator);
    text.append(value);
  }
  // Switches stay grouped after the program, ahead of every loose argument.
  arguments_.insert(arguments_.begin() + loose_start_, std::move(text));
  ++loose_start_;
}

void CommandLine::AddArgument(const std::wstring& argument) { arguments_.push_back(argument); }

}  // namespace base
