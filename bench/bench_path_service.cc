// Path service: a cached lookup and the lazy instance under it, with one key cached and with
// every key cached (a hash-map hit must not grow with the cache).
#include <stdint.h>

#include <string>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/lazy_instance.h"
#include "base/path_service.h"
#include "bench/bench.h"

namespace {

struct Payload {
  int value = 7;
};

base::LazyInstance<Payload> g_payload;

const char kSection[] = "PathService";

double CachedLookupNs(int key, int calls) {
  base::FilePath path;
  double start = bench::NowSeconds();
  // Timed, not checked: every key measured has a path (the bench reports them).
  for (int i = 0; i < calls; ++i) (void)base::PathService::Get(key, &path);
  double seconds = bench::NowSeconds() - start;
  bench::DoNotOptimize(&path);
  return seconds * 1e9 / calls;
}

double LazyGetNs(int calls) {
  uintptr_t sum = 0;
  double start = bench::NowSeconds();
  for (int i = 0; i < calls; ++i) sum += reinterpret_cast<uintptr_t>(g_payload.Get());
  double seconds = bench::NowSeconds() - start;
  bench::DoNotOptimize(&sum);
  return seconds * 1e9 / calls;
}

int CacheSize() {
  int cached = 0;
  for (int key = 0; key <= 200; ++key) cached += base::PathService::IsCachedForTesting(key);
  return cached;
}

}  // namespace

BENCH_SECTION(PathService) {
  base::AtExitManager exit_manager;
  const int kCalls = 2000000;
  g_payload.Get();

  // First lookups: each builds the state again and asks the providers.
  const int kRebuilds = 2000;
  base::FilePath path;
  double start = bench::NowSeconds();
  for (int i = 0; i < kRebuilds; ++i) {
    base::AtExitManager::ProcessCallbacksNow();
    (void)base::PathService::Get(base::DIR_WINDOWS, &path);
  }
  bench::Report(kSection, "first DIR_WINDOWS lookup (state built, provider asked)",
                (bench::NowSeconds() - start) * 1e9 / kRebuilds, "ns/call");

  // ProcessCallbacksNow above destroyed the bench's lazy instance too: build it again.
  base::AtExitManager::ProcessCallbacksNow();
  g_payload.Get();
  (void)base::PathService::Get(base::DIR_WINDOWS, &path);
  bench::Report(kSection, "keys cached", CacheSize(), "keys");
  bench::Report(kSection, "cached DIR_WINDOWS lookup, 1 key cached",
                CachedLookupNs(base::DIR_WINDOWS, kCalls), "ns/call");
  bench::Report(kSection, "LazyInstance::Get on a built instance, 1 key cached",
                LazyGetNs(kCalls * 10), "ns/call");

  // Fills the cache; keys without a path stay out of it.
  for (int key = base::DIR_CURRENT; key <= base::DIR_TASKBAR_PINS; ++key) {
    (void)base::PathService::Get(key, &path);
  }
  bench::Report(kSection, "keys cached", CacheSize(), "keys");
  bench::Report(kSection, "cached DIR_WINDOWS lookup, all keys cached",
                CachedLookupNs(base::DIR_WINDOWS, kCalls), "ns/call");
  bench::Report(kSection, "cached DIR_TASKBAR_PINS lookup, all keys cached",
                CachedLookupNs(base::DIR_TASKBAR_PINS, kCalls), "ns/call");
  bench::Report(kSection, "LazyInstance::Get on a built instance, all keys cached",
                LazyGetNs(kCalls * 10), "ns/call");
  bench::Report(kSection, "DIR_CURRENT lookup (never cached)",
                CachedLookupNs(base::DIR_CURRENT, kCalls / 20), "ns/call");
}
