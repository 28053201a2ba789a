// CommandLine: the process's parsed command line (program path, switches, loose arguments).
//
// Switches start with "--", "-" or "/" and are longer than the prefix; "=" splits off the
// value; a lone "--" ends switch recognition. Names are keyed without prefix, A-Z lower-cased.
//
//   prog /Draxen-Version=2.1.0.5 a --X=1 -- --y
//     arguments():  prog, /draxen-version=2.1.0.5, --x=1, a, --, --y
//     switches():   draxen-version => 2.1.0.5,  x => 1
#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace base {

class CommandLine {
 public:
  typedef std::map<std::string, std::wstring> SwitchMap;

  // One empty program path, no switches, no loose arguments.
  CommandLine();

  // Creates the process object from GetCommandLineW; both parameters are ignored. False,
  // changing nothing, when the object already exists. Call once, on the main thread, first.
  [[nodiscard]] static bool Init(int argc, const char* const* argv);
  // The process object; null before Init.
  static CommandLine* Current();

  // name without prefix ("debug"); A-Z match either case.
  bool HasSwitch(const std::string& name) const;
  // Empty both for an absent switch and one given without "=".
  std::wstring SwitchValue(const std::string& name) const;

  // Re-initialises from a whole command-line text, split by the system's rules. A blank
  // text changes nothing.
  void ParseText(const std::wstring& text);
  // Re-initialise from a list whose entry 0 is the program.
  void InitFromList(int count, const wchar_t* const* args);
  void InitFromList(const std::vector<std::wstring>& args);

  void SetProgramPath(const FilePath& path);
  // name with or without prefix; without one it is listed as "--name". The last value wins.
  void AddSwitch(const std::string& name, const std::wstring& value);
  void AddArgument(const std::wstring& argument);

  // Entry 0 the program, then the switches as added, then the loose arguments.
  const std::vector<std::wstring>& arguments() const { return arguments_; }
  const SwitchMap& switches() const { return switch_values_; }
  // Index of the first loose argument in arguments().
  uint32_t loose_start() const { return loose_start_; }
  FilePath program() const { return FilePath(arguments_[0]); }

 private:
  std::vector<std::wstring> arguments_;
  SwitchMap switch_values_;
  uint32_t loose_start_;

  // Created by Init and never freed: readers may ask until the process ends.
  static CommandLine* current_process_commandline_;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
