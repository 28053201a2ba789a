// Start-up bench: time from process creation to the main module's entry, for Quorvin.exe and
// the two minimal launchers, run alternately from one directory with the same bench module.
// The directory comes from QUORVIN_STARTUP_DIR (tools/bench.sh lays it out); without it the
// section reports nothing. QUORVIN_STARTUP_RUNS sets the runs per program (default 41).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/win/windows_includes.h"
#include "bench/bench.h"
#include "tests/test_support.h"

namespace {

struct Program {
  const wchar_t* file;
  const char* label;
  std::vector<double> milliseconds;
};

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

constexpr DWORD kSettleMilliseconds = 150;

// Runs the program once and returns its creation-to-entry time in ms, or -1.
double RunOnce(const std::wstring& directory, const wchar_t* file, const std::wstring& result) {
  ::DeleteFileW(result.c_str());
  test::ChildOptions options;
  options.program = directory + L"\\" + file;
  options.current_directory = directory;
  test::ChildProcess process;
  if (!process.Start(test::Quote(options.program), options)) return -1;
  (void)process.Wait(INFINITE);  // The module's record says whether it ran.
  // Let the ended process's teardown (in Wine: its Unix process and the server's clean-up)
  // finish before the next one starts, so that it does not count against that one.
  ::Sleep(kSettleMilliseconds);
  std::string text;
  if (!test::ReadFileBytes(result, &text) || text.empty()) return -1;
  return strtod(text.c_str(), nullptr) / 10000.0;  // 100-ns units => ms
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double FileKilobytes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return data.nFileSizeLow / 1024.0;
}

}  // namespace

BENCH_SECTION(StartUp) {
  const std::wstring directory = Variable(L"QUORVIN_STARTUP_DIR");
  if (directory.empty()) {
    printf("  skipped: QUORVIN_STARTUP_DIR is not set (tools/bench.sh sets it)\n");
    return;
  }
  const std::wstring runs_text = Variable(L"QUORVIN_STARTUP_RUNS");
  const int runs = runs_text.empty() ? 41 : std::max(1, _wtoi(runs_text.c_str()));
  const std::wstring result = directory + L"\\startup-result.txt";
  ::SetEnvironmentVariableW(L"QUORVIN_STARTUP_RESULT", result.c_str());

  Program programs[] = {
      {L"Quorvin.exe", "Quorvin.exe", {}},
      {L"launcher_com.exe", "(a) COM + argv + load launcher", {}},
      {L"launcher_bare.exe", "(b) bare loader", {}},
  };
  const int count = sizeof(programs) / sizeof(programs[0]);
  // Warm the file cache and Wine's own start-up paths; these runs are not counted.
  for (int i = 0; i < 3; ++i) {
    for (Program& program : programs) RunOnce(directory, program.file, result);
  }
  // Alternate, rotating the order each round so that no program always follows another.
  int failures = 0;
  for (int round = 0; round < runs; ++round) {
    for (int k = 0; k < count; ++k) {
      Program& program = programs[(round + k) % count];
      double ms = RunOnce(directory, program.file, result);
      if (ms < 0) {
        ++failures;
      } else {
        program.milliseconds.push_back(ms);
      }
    }
  }
  ::DeleteFileW(result.c_str());
  if (failures) printf("  %d runs wrote no result\n", failures);

  const std::string section = "StartUp";
  bench::Report(section, "runs per program (alternating)", runs, "runs");
  for (Program& program : programs) {
    bench::Report(section, std::string(program.label) + ", creation to entry (median)",
                  Median(program.milliseconds), "ms");
  }
  const double baseline = Median(programs[1].milliseconds);
  if (baseline > 0) {
    bench::Report(section, "Quorvin.exe / (a) (goal <= 1.05)",
                  Median(programs[0].milliseconds) / baseline, "ratio");
  }
  // The fastest runs, for information: on a busy machine they show the cost without the
  // waiting that the medians still carry.
  if (!programs[0].milliseconds.empty() && !programs[1].milliseconds.empty()) {
    const double fastest =
        *std::min_element(programs[0].milliseconds.begin(), programs[0].milliseconds.end());
    const double fastest_baseline =
        *std::min_element(programs[1].milliseconds.begin(), programs[1].milliseconds.end());
    bench::Report(section, "Quorvin.exe / (a), fastest runs", fastest / fastest_baseline, "ratio");
  }
  bench::Report(section, "Quorvin.exe size (stripped)", FileKilobytes(directory + L"\\Quorvin.exe"),
                "KB");
  bench::Report(section, "(a) launcher size (stripped)",
                FileKilobytes(directory + L"\\launcher_com.exe"), "KB");
}
