// Locking rules that must not compile. Each QUORVIN_TSA_CASE_* breaks one rule of the kind the
// library keeps; QUORVIN_TSA_CASE_HELD keeps them all and must compile, so that a failure of
// the others is the analysis speaking and not a broken source.
#include "base/lock.h"
#include "base/thread_annotations.h"

namespace {

typedef bool (*Provider)(int key, int* value);

bool AnswerTwice(int key, int* value) {
  *value = key * 2;
  return true;
}

// The path service's shape: a cache that its lock guards, a provider that must run without
// the lock, and a helper that expects the lock held.
class GuardedCache {
 public:
  int Lookup(int key) EXCLUDES(lock_);

 private:
  bool Ask(int key, int* value) EXCLUDES(lock_) { return provider_(key, value); }
  void Store(int key, int value) REQUIRES(lock_) { cache_[key & 3] = value; }

  base::Lock lock_;
  int cache_[4] GUARDED_BY(lock_) = {};
  Provider provider_ = &AnswerTwice;
};

int GuardedCache::Lookup(int key) {
  int value = 0;
#if defined(QUORVIN_TSA_CASE_HELD)
  {
    base::AutoLock hold(lock_);
    if (cache_[key & 3] != 0) return cache_[key & 3];
  }
  if (!Ask(key, &value)) return 0;
  base::AutoLock hold(lock_);
  Store(key, value);
#elif defined(QUORVIN_TSA_CASE_UNGUARDED_READ)
  if (cache_[key & 3] != 0) return cache_[key & 3];
  (void)Ask(key, &value);
#elif defined(QUORVIN_TSA_CASE_UNGUARDED_WRITE)
  (void)Ask(key, &value);
  cache_[key & 3] = value;
#elif defined(QUORVIN_TSA_CASE_LOCK_RELEASED)
  (void)Ask(key, &value);
  { base::AutoLock hold(lock_); }
  cache_[key & 3] = value;  // The scope that held the lock has ended.
#elif defined(QUORVIN_TSA_CASE_PROVIDER_UNDER_LOCK)
  base::AutoLock hold(lock_);
  if (cache_[key & 3] != 0) return cache_[key & 3];
  (void)Ask(key, &value);
  Store(key, value);
#elif defined(QUORVIN_TSA_CASE_REQUIRES_UNHELD)
  (void)Ask(key, &value);
  Store(key, value);
#elif defined(QUORVIN_TSA_CASE_LEAVE_UNHELD)
  (void)Ask(key, &value);
  lock_.Leave();
#else
#error "no QUORVIN_TSA_CASE_* given"
#endif
  return value;
}

}  // namespace

int LookUpForTheAnalysis(int key) {
  static GuardedCache cache;
  return cache.Lookup(key);
}
