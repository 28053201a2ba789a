// Lock: the library's mutual exclusion, one critical section with a spin count of 2000.
#ifndef BASE_LOCK_H_
#define BASE_LOCK_H_

#include "base/thread_annotations.h"
#include "base/win/windows_includes.h"

namespace base {

class CAPABILITY("mutex") Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Enter() ACQUIRE();
  void Leave() RELEASE();

 private:
  CRITICAL_SECTION section_;
};

// Holds a Lock for the life of the scope.
class [[nodiscard]] SCOPED_CAPABILITY AutoLock {
 public:
  explicit AutoLock(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ~AutoLock() RELEASE() { lock_.Leave(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_LOCK_H_
