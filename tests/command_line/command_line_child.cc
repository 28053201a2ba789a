// Child of the CommandLine::Init tests: builds the process object from its own command line,
// checks the object's life cycle, and writes what the object holds as UTF-16 lines to the
// file named by QUORVIN_CMDLINE_REPORT:
//   A <argument>     for each entry of arguments(), program first
//   S <key> <value>  for each switch, the key widened byte by byte
//   L <loose_start>
// Exit codes: 0 all well, 2 to 6 a failed life-cycle step, 7 no report written.
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/log_settings.h"
#include "base/win/windows_includes.h"
#include "tests/test_support.h"

namespace {

bool WriteReport(const base::CommandLine& command_line) {
  wchar_t path[MAX_PATH + 1] = {};
  // Zero when the variable is missing; a value that does not fit returns more than the size.
  const DWORD length = ::GetEnvironmentVariableW(L"QUORVIN_CMDLINE_REPORT", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;

  std::wstring text;
  for (const std::wstring& argument : command_line.arguments()) text += L"A " + argument + L"\n";
  for (const auto& entry : command_line.switches()) {
    text += L"S ";
    for (char byte : entry.first) text.push_back(static_cast<unsigned char>(byte));
    text += L" " + entry.second + L"\n";
  }
  text += L"L " + std::to_wstring(command_line.loose_start()) + L"\n";

  return test::WriteFileBytes(
      path, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

}  // namespace

int main(int argc, char** argv) {
  // Where debug checks are on, asking before Init breaks Current's check
  // (CommandLineTest.CurrentBeforeInitBreaksItsCheck expects that).
  if (!base::DebugChecksOn() && base::CommandLine::Current() != nullptr) return 2;
  if (!base::CommandLine::Init(0, nullptr)) return 3;
  base::CommandLine* const current = base::CommandLine::Current();
  if (current == nullptr) return 4;

  // A second Init fails and leaves the object as it was, whatever it is given.
  const std::vector<std::wstring> arguments = current->arguments();
  if (base::CommandLine::Init(argc, argv)) return 5;
  if (base::CommandLine::Current() != current || current->arguments() != arguments) return 6;

  return WriteReport(*current) ? 0 : 7;
}
