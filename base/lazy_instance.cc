// The creation protocol behind LazyInstance: electing the creator and publishing the result.
#include "base/lazy_instance.h"

#include "base/at_exit.h"
#include "base/win/windows_includes.h"

namespace base {
namespace internal {

bool NeedsCreation(std::atomic<uintptr_t>* state) {
  uintptr_t expected = 0;
  if (state->compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                     std::memory_order_acquire)) {
    return true;
  }
  // Another thread is building it. Creation is short and rare, so yielding the rest of the
  // time slice is enough; no event is needed.
  while (state->load(std::memory_order_acquire) == 1) ::Sleep(0);
  return false;
}

void CompleteCreation(std::atomic<uintptr_t>* state, uintptr_t new_instance, void* lazy_instance,
                      void (*destructor)(void*)) {
  // Release: the waiters' acquire loads then see the fully constructed object.
  state->store(new_instance, std::memory_order_release);
  AtExitManager::RegisterCallback(destructor, lazy_instance);
}

}  // namespace internal
}  // namespace base
