// UTF-8 <=> UTF-16 throughput of the library's converters beside the system's
// MultiByteToWideChar/WideCharToMultiByte(CP_UTF8), on the same text in the same run.
#include <stdio.h>

#include <string>

#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_includes.h"
#include "bench/bench.h"
#include "tests/reference_text.h"

namespace {

const size_t kTextBytes = 1 << 20;  // About 1 MB of UTF-8 per text.

// Log-like lines of ASCII: words, numbers, paths and punctuation.
std::string MakeAsciiText() {
  static const char* const kWords[] = {"Quorvin",
                                       "loaded",
                                       "Framework.dll",
                                       "from",
                                       "C:\\Program Files\\Draxen\\2.1.4.1905",
                                       "version",
                                       "switch",
                                       "--draxen-version=2.1.0.5",
                                       "module",
                                       "error",
                                       "0x0000007E",
                                       "the",
                                       "of",
                                       "and",
                                       "capture",
                                       "started",
                                       "at",
                                       "12:04:55.317",
                                       "frames",
                                       "=",
                                       "60"};
  std::string text;
  unsigned state = 12345;
  while (text.size() < kTextBytes) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    text += ((state >> 8) % 11 == 0) ? "\r\n" : " ";
  }
  return text;
}

// Latin with accents, CJK and emoji, in short runs between ASCII blanks.
std::string MakeMixedText() {
  static const unsigned kLatin[] = {0xE9, 0xE8, 0xE0, 0xE7, 0xF6, 0xFC, 0xDF, 0xF1, 0x153, 0x17E};
  std::string text;
  unsigned state = 54321;
  while (text.size() < kTextBytes) {
    state = state * 1103515245u + 12345u;
    const unsigned kind = (state >> 16) % 4;
    const int run = 2 + static_cast<int>((state >> 8) % 6);
    for (int i = 0; i < run; ++i) {
      state = state * 1103515245u + 12345u;
      const unsigned r = state >> 12;
      switch (kind) {
        case 0:  // Latin words with some accented letters
          reference::AppendUtf8(r % 3 == 0 ? kLatin[r % 10] : 'a' + r % 26, &text);
          break;
        case 1:  // CJK ideographs
          reference::AppendUtf8(0x4E00 + r % 0x5000, &text);
          break;
        case 2:  // emoji, outside the BMP
          reference::AppendUtf8(0x1F300 + r % 0x300, &text);
          break;
        default:  // ASCII
          reference::AppendUtf8('a' + r % 26, &text);
          break;
      }
    }
    text.push_back(' ');
  }
  return text;
}

struct Pair {
  double ours;
  double system;
};

// MB/s of UTF-8 text for both sides. Their batches alternate and each side keeps its best
// batch, so that load from elsewhere on the machine, or a preempted batch under Wine, does
// not decide a figure or fall on one side only.
template <typename Ours, typename System>
Pair Throughput(size_t utf8_bytes, Ours ours, System system) {
  double best_ours = 1e30;
  double best_system = 1e30;
  const int kRounds = 4;
  for (int batch = 0; batch < 15; ++batch) {
    double start = bench::NowSeconds();
    for (int round = 0; round < kRounds; ++round) ours();
    double seconds = (bench::NowSeconds() - start) / kRounds;
    if (seconds < best_ours) best_ours = seconds;
    start = bench::NowSeconds();
    for (int round = 0; round < kRounds; ++round) system();
    seconds = (bench::NowSeconds() - start) / kRounds;
    if (seconds < best_system) best_system = seconds;
  }
  const double bytes = static_cast<double>(utf8_bytes);
  return {bytes / best_ours / 1e6, bytes / best_system / 1e6};
}

void Measure(const char* text_name, const std::string& utf8) {
  const std::wstring wide = base::UTF8ToWide(utf8);
  // Both sides must produce the same result, or the comparison means nothing.
  if (wide != reference::SystemWide(utf8) ||
      base::WideToUTF8(wide) != reference::SystemUTF8(wide) || base::WideToUTF8(wide) != utf8) {
    printf("  %s: results differ from the system's\n", text_name);
  }
  const std::string section = "Utf8Conversions";
  const std::string name = text_name;

  const Pair to_wide = Throughput(
      utf8.size(),
      [&] {
        std::wstring result = base::UTF8ToWide(utf8);
        bench::DoNotOptimize(result.data());
      },
      [&] {
        std::wstring result = reference::SystemWide(utf8);
        bench::DoNotOptimize(result.data());
      });
  const Pair to_utf8 = Throughput(
      utf8.size(),
      [&] {
        std::string result = base::WideToUTF8(wide);
        bench::DoNotOptimize(result.data());
      },
      [&] {
        std::string result = reference::SystemUTF8(wide);
        bench::DoNotOptimize(result.data());
      });
  const double ours_to_wide = to_wide.ours, system_to_wide = to_wide.system;
  const double ours_to_utf8 = to_utf8.ours, system_to_utf8 = to_utf8.system;

  bench::Report(section, "UTF8ToWide " + name, ours_to_wide, "MB/s");
  bench::Report(section, "MultiByteToWideChar " + name, system_to_wide, "MB/s");
  bench::Report(section, "UTF8ToWide " + name + " ours/system", ours_to_wide / system_to_wide, "x");
  bench::Report(section, "WideToUTF8 " + name, ours_to_utf8, "MB/s");
  bench::Report(section, "WideCharToMultiByte " + name, system_to_utf8, "MB/s");
  bench::Report(section, "WideToUTF8 " + name + " ours/system", ours_to_utf8 / system_to_utf8, "x");
}

}  // namespace

// Figures are MB of UTF-8 text per second in both directions. The system side writes into a
// string sized for the worst case and shrinks it, the cheapest way to get the same result.
BENCH_SECTION(Utf8Conversions) {
  Measure("ASCII", MakeAsciiText());
  Measure("mixed", MakeMixedText());
}
