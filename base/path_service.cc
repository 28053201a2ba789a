// PathService: the provider chain and the process-wide cache of its answers.
#include "base/path_service.h"

#include <unordered_map>

#include "base/base_paths.h"
#include "base/base_paths_win.h"
#include "base/check.h"
#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/lock.h"
#include "base/thread_annotations.h"

namespace base {

namespace {

typedef bool (*ProviderFunc)(int key, FilePath* result);

// One link of the provider chain. The chain is fixed, lives in static storage for the
// whole run and is never freed, so the state only points into it.
struct ProviderEntry {
  ProviderFunc func;
  const ProviderEntry* next;
};

const ProviderEntry g_base_provider = {BasePathProvider, nullptr};
// Asked first for every key, so that keys 2, 3, 4 and 9 pass through it too.
const ProviderEntry g_windows_provider = {WindowsPathProvider, &g_base_provider};

typedef std::unordered_map<int, FilePath> PathMap;

struct PathServiceState {
  PathServiceState() : providers(&g_windows_provider) {}

  // Asks each provider from first on; true when one of them answered. Providers may look up
  // other keys through PathService::Get, which takes the lock, so it must not be held here.
  bool AskProviders(const ProviderEntry* first, int key, FilePath* path) EXCLUDES(lock) {
    for (const ProviderEntry* provider = first; provider; provider = provider->next) {
      if (provider->func(key, path)) return true;
      DCHECK(path->empty()) << "provider should not have modified path";
    }
    return false;
  }

  Lock lock;
  PathMap cache GUARDED_BY(lock);  // Only ever grows until the at-exit manager destroys it.
  const ProviderEntry* providers GUARDED_BY(lock);
};

LazyInstance<PathServiceState> g_path_data;

PathServiceState* GetPathData() { return g_path_data.Get(); }

}  // namespace

// static
bool PathService::Get(int key, FilePath* result) {
  PathServiceState* path_data = GetPathData();
  DCHECK(path_data);
  DCHECK(result);
  DCHECK_GE(key, base::DIR_CURRENT);
  // Nowhere to put an answer: nothing to look up.
  if (!result) return false;

  // The current directory changes under the process's feet: never cached.
  if (key == base::DIR_CURRENT) return CurrentDirectoryPath(result);

  const ProviderEntry* provider = nullptr;
  {
    AutoLock locked(path_data->lock);
    PathMap::const_iterator it = path_data->cache.find(key);
    if (it != path_data->cache.end()) {
      *result = it->second;
      return true;
    }
    provider = path_data->providers;
  }

  // Two threads may compute the same key at once; both store it and the later store wins.
  FilePath path;
  path_data->AskProviders(provider, key, &path);
  if (path.empty()) return false;

  // Never hand out or cache a path that climbs through "..". The system's resolution folds
  // only what it takes for a parent reference; a component such as ".. " may come back as
  // it went in, and the lookup then fails rather than pass it on.
  if (path.HasParentReference()) {
    path = AbsolutePathOf(path);
    if (path.empty() || path.HasParentReference()) return false;
  }
  *result = path;

  AutoLock locked(path_data->lock);
  path_data->cache[key] = path;
  return true;
}

// static
const void* PathService::StateForTesting() {
  return g_path_data.IsCreated() ? g_path_data.Get() : nullptr;
}

// static
bool PathService::IsCachedForTesting(int key) {
  if (!g_path_data.IsCreated()) return false;
  PathServiceState* path_data = g_path_data.Get();
  AutoLock locked(path_data->lock);
  return path_data->cache.count(key) != 0;
}

}  // namespace base
