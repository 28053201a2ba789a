// Logging: the cost of a disabled statement, and records per second into debug.log from one
// writer process and from four writers contending for the log mutex.
//
// The writers are copies of this program in a temporary folder, started with
// "--log-writer COUNT EVENT": they wait for the event, write COUNT records and exit before
// the bench's main runs.
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_includes.h"
#include "bench/bench.h"
#include "tests/test_support.h"

#include <shellapi.h>  // After <windows.h>, whose settings it relies on.

namespace {

const char kFiller[] = "a record of about one hundred bytes, the size of the launcher's own";

// Runs before main: in a writer copy, writes the records and ends the process.
struct LogWriterMode {
  LogWriterMode() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc != 4 || std::wstring(argv[1]) != L"--log-writer") {
      if (argv) ::LocalFree(argv);
      return;
    }
    const int count = _wtoi(argv[2]);
    base::win::ScopedHandle start(::OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
    if (start.is_valid()) ::WaitForSingleObject(start.get(), 60000);
    for (int i = 0; i < count; ++i) LOG(INFO) << "bench " << i << " " << kFiller;
    ::ExitProcess(start.is_valid() ? 0 : 1);
  }
} g_log_writer_mode;

// Seconds from releasing `writers` copies, each writing `count` records, until all ended;
// negative when they could not be run.
double TimeWriters(const std::wstring& folder, int writers, int count) {
  const std::wstring program = folder + L"\\bench_writer.exe";
  ::DeleteFileW((folder + L"\\debug.log").c_str());
  const std::wstring event_name =
      L"Local\\quorvin_bench_log_" + std::to_wstring(::GetCurrentProcessId());
  base::win::ScopedHandle start(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  if (!start.is_valid()) return -1;
  test::ChildOptions options;
  options.current_directory = folder;
  std::vector<test::ChildProcess> processes(writers);
  bool all_ran = true;
  for (test::ChildProcess& process : processes) {
    all_ran = process.Start(test::Quote(program) + L" --log-writer " + std::to_wstring(count) +
                                L" " + event_name,
                            options) &&
              all_ran;
  }
  // Let every writer reach its wait before the clock starts.
  ::Sleep(1000);
  double begin = bench::NowSeconds();
  ::SetEvent(start.get());
  // The clock stops when the last writer has ended.
  for (test::ChildProcess& process : processes) all_ran = process.Wait(300000) == 0 && all_ran;
  double elapsed = bench::NowSeconds() - begin;
  return all_ran ? elapsed : -1;
}

}  // namespace

BENCH_SECTION(Logging) {
  // A disabled statement: the gate reads minimum_level and compares; the streamed operand
  // is never evaluated. The barrier keeps the loop from being dropped.
  const int kIterations = 200000000;
  double begin = bench::NowSeconds();
  for (int i = 0; i < kIterations; ++i) {
    asm volatile("" : : : "memory");
    VLOG(1) << "never built " << i;
  }
  double disabled = bench::NowSeconds() - begin;
  begin = bench::NowSeconds();
  for (int i = 0; i < kIterations; ++i) {
    asm volatile("" : : : "memory");
  }
  double empty = bench::NowSeconds() - begin;
  bench::Report("Logging", "disabled VLOG(1) statement, loop included",
                disabled / kIterations * 1e9, "ns");
  bench::Report("Logging", "empty loop of the same shape", empty / kIterations * 1e9, "ns");

  // Writers in a temporary folder, so that the records go to a debug.log of their own.
  test::ScopedTempDir temp;
  if (temp.path().empty()) return;
  const std::wstring& folder = temp.path();
  if (!::CopyFileW(test::ExecutablePath().c_str(), temp.Child(L"bench_writer.exe").c_str(),
                   FALSE)) {
    bench::Report("Logging", "could not copy the writer program", 0, "");
    return;
  }
  const int kRecords = 5000;
  double one = TimeWriters(folder, 1, kRecords);
  if (one > 0) {
    bench::Report("Logging", "records to the file, one process", kRecords / one, "records/s");
  }
  double four = TimeWriters(folder, 4, kRecords);
  if (four > 0) {
    bench::Report("Logging", "records to the file, 4 contending processes (total)",
                  4 * kRecords / four, "records/s");
  }
}
