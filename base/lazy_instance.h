// LazyInstance<T>: a process-wide T built on first use and destroyed by the at-exit manager.
//
//   static base::LazyInstance<Registry> g_registry;   // no constructor runs at start-up
//   Registry* r = g_registry.Get();                    // built once, even when threads race
//
// state_: 0 not built, 1 being built, otherwise the address of the live instance.
#ifndef BASE_LAZY_INSTANCE_H_
#define BASE_LAZY_INSTANCE_H_

#include <stdint.h>

#include <atomic>
#include <new>

#include "base/check.h"

namespace base {
namespace internal {

// Elects the creator: true for the one thread that moved state from 0 to 1; every other
// caller waits while the state is 1 and returns false.
bool NeedsCreation(std::atomic<uintptr_t>* state);
// Publishes the instance and registers destructor(lazy_instance) as an exit callback.
void CompleteCreation(std::atomic<uintptr_t>* state, uintptr_t new_instance, void* lazy_instance,
                      void (*destructor)(void*));

}  // namespace internal

template <typename Type>
struct DefaultLazyInstanceTraits {
  static Type* ConstructInPlace(void* instance) {
    DCHECK_EQ(reinterpret_cast<uintptr_t>(instance) &
                  ((sizeof(Type) - sizeof(Type) + __alignof(Type)) - 1),
              0u)
        << ": Bad boy, the buffer passed to placement new is not aligned!\n"
           "This may break some stuff like SSE-based optimizations assuming the "
        << "<Type> objects are word aligned.";
    return new (instance) Type();
  }
  static void Destroy(Type* instance) { instance->~Type(); }
};

template <typename Type, typename Traits = DefaultLazyInstanceTraits<Type>>
class LazyInstance {
 public:
  constexpr LazyInstance() : state_(0), storage_{} {}
  LazyInstance(const LazyInstance&) = delete;
  LazyInstance& operator=(const LazyInstance&) = delete;

  Type* Get() {
    // Once built, a load and a compare; no lock.
    uintptr_t value = state_.load(std::memory_order_acquire);
    if (value > kCreating) return reinterpret_cast<Type*>(value);
    if (internal::NeedsCreation(&state_)) {
      Type* instance = Traits::ConstructInPlace(storage_);
      internal::CompleteCreation(&state_, reinterpret_cast<uintptr_t>(instance), this,
                                 &DestroyAtExit);
    }
    return reinterpret_cast<Type*>(state_.load(std::memory_order_acquire));
  }

  Type* operator->() { return Get(); }
  Type& operator*() { return *Get(); }

  // Whether an instance is live now (for tests and diagnostics).
  bool IsCreated() const { return state_.load(std::memory_order_acquire) > kCreating; }

 private:
  static constexpr uintptr_t kCreating = 1;

  // The exit callback: destroys the instance in place and returns to the unbuilt state.
  // It runs only at shutdown and is not safe against a concurrent Get().
  static void DestroyAtExit(void* lazy_instance) {
    LazyInstance* me = static_cast<LazyInstance*>(lazy_instance);
    Traits::Destroy(reinterpret_cast<Type*>(me->state_.load(std::memory_order_relaxed)));
    me->state_.store(0, std::memory_order_relaxed);
  }

  std::atomic<uintptr_t> state_;
  alignas(Type) unsigned char storage_[sizeof(Type)];
};

}  // namespace base

#endif  // BASE_LAZY_INSTANCE_H_
