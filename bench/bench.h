// The bench program's frame: sections register themselves, report figures, and the program
// prints every figure again in one summary table at the end.
#ifndef BENCH_BENCH_H_
#define BENCH_BENCH_H_

#include <string>

namespace bench {

typedef void (*SectionFunction)();

struct Registrar {
  Registrar(const char* name, SectionFunction function);
};

// Monotonic seconds (QueryPerformanceCounter).
double NowSeconds();

// Prints "  what: value unit" and keeps it for the summary table.
void Report(const std::string& section, const std::string& what, double value,
            const std::string& unit);

// Keeps the optimiser from dropping a computed value.
void DoNotOptimize(const void* pointer);

}  // namespace bench

// BENCH_SECTION(Utf8Conversions) { ... }: a section run by the bench program in file order.
#define BENCH_SECTION(name)                                                       \
  static void bench_section_##name();                                             \
  static ::bench::Registrar bench_registrar_##name(#name, &bench_section_##name); \
  static void bench_section_##name()

#endif  // BENCH_BENCH_H_
