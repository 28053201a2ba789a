// The bench program: runs every registered section (or those named on the command line)
// and ends with a summary table of all figures.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/win/windows_includes.h"
#include "bench/bench.h"

namespace bench {
namespace {

struct Section {
  const char* name;
  SectionFunction function;
};

struct Figure {
  std::string section;
  std::string what;
  double value;
  std::string unit;
};

std::vector<Section>& Sections() {
  static std::vector<Section> sections;
  return sections;
}

std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}

}  // namespace

Registrar::Registrar(const char* name, SectionFunction function) {
  Sections().push_back({name, function});
}

double NowSeconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Report(const std::string& section, const std::string& what, double value,
            const std::string& unit) {
  printf("  %-58s %14.3f %s\n", what.c_str(), value, unit.c_str());
  fflush(stdout);
  Figures().push_back({section, what, value, unit});
}

// Where DoNotOptimize stores: the pointer itself is volatile, so that no store to it can be
// left out, and it is a process-wide variable that the compiler cannot prove unread.
const void* volatile g_sink = nullptr;

void DoNotOptimize(const void* pointer) { g_sink = pointer; }

}  // namespace bench

int main(int argc, char** argv) {
  for (const bench::Section& section : bench::Sections()) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || strcmp(argv[i], section.name) == 0;
    if (!wanted) continue;
    printf("%s\n", section.name);
    fflush(stdout);
    section.function();
  }
  printf("\nSummary\n| section | figure | value | unit |\n|---|---|---:|---|\n");
  for (const bench::Figure& figure : bench::Figures()) {
    printf("| %s | %s | %.3f | %s |\n", figure.section.c_str(), figure.what.c_str(), figure.value,
           figure.unit.c_str());
  }
  return 0;
}
