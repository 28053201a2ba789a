// AtExitManager: the stack of exit callbacks and the process-wide top manager.
#include "base/at_exit.h"

#include <stddef.h>

#include <atomic>

#include "base/check.h"
#include "base/win/windows_includes.h"

namespace base {

namespace {

// The manager that the static operations act on. Written only by the construction and
// destruction of managers, which happen on the main thread; read without a lock.
std::atomic<AtExitManager*> g_top_manager{nullptr};

// Registrations between reading g_top_manager and leaving that manager's lock. A manager
// being destroyed waits for them, so that a thread which found it on top and then waited
// for its lock pushes before the stack and the lock are torn down, never after.
std::atomic<int> g_registrations_in_flight{0};

// The bound state of one exit callback: func(param).
class ExitCallbackState : public internal::BoundState {
 public:
  ExitCallbackState(ExitCallback bound_func, void* bound_param)
      : func(bound_func), param(bound_param) {}

  static void Invoke(internal::BoundState* state) {
    ExitCallbackState* self = static_cast<ExitCallbackState*>(state);
    self->func(self->param);
  }

  const ExitCallback func;
  void* const param;

 private:
  ~ExitCallbackState() override = default;
};

}  // namespace

AtExitManager::AtExitManager() : previous_top_(g_top_manager.load()) {
  DCHECK(!g_top_manager.load());
  g_top_manager.store(this);
}

AtExitManager::~AtExitManager() {
  if (!g_top_manager.load()) {
    DCHECK(false) << "Tried to ~AtExitManager without an AtExitManager";
    return;  // Our own stack is discarded unrun with the members.
  }
  DCHECK_EQ(this, g_top_manager.load());
  // A manager destroyed out of order still empties the manager on top and then hands the
  // top to its own previous_top_.
  ProcessCallbacksNow();
  // Sequentially consistent, a full barrier: a registration that starts after this sees the
  // new top.
  g_top_manager.exchange(previous_top_);
  while (g_registrations_in_flight.load() != 0) ::Sleep(0);
  // A callback that arrived late is discarded unrun with the stack.
}

// static
void AtExitManager::RegisterCallback(ExitCallback func, void* param) {
  DCHECK(func);
  internal::BoundCallback callback(new ExitCallbackState(func, param), &ExitCallbackState::Invoke);
  // Full barrier before g_top_manager is read; see g_registrations_in_flight.
  g_registrations_in_flight.fetch_add(1);
  AtExitManager* top = g_top_manager.load();
  if (!top) {
    g_registrations_in_flight.fetch_sub(1);
    DCHECK(false) << "Tried to RegisterCallback without an AtExitManager";
    return;  // Releasing callback deletes the bound state now.
  }
  top->lock_.Enter();
  top->callbacks_.push_back(callback);
  top->lock_.Leave();
  g_registrations_in_flight.fetch_sub(1);
}

// static
void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* top = g_top_manager.load();
  if (!top) {
    DCHECK(false) << "Tried to ProcessCallbacksNow without an AtExitManager";
    return;
  }
  // Held while the callbacks run: a registration from another thread waits until the stack
  // is empty. The critical section lets a callback on this thread register re-entrantly.
  AutoLock hold(top->lock_);
  while (!top->callbacks_.empty()) {
    // The copy keeps the bound state alive until the callback has returned and its element
    // is gone, so the state is deleted exactly once, when the copy goes.
    const size_t index = top->callbacks_.size() - 1;
    internal::BoundCallback task = top->callbacks_[index];
    task.Run();
    // Remove the element that ran, not whatever is on top now: a callback registered from
    // inside this one sits above it and runs next instead of being dropped unrun.
    // A callback that processed the stack itself has already removed it (the analyser
    // cannot see that task.Run() may change the stack).
    // cppcheck-suppress knownConditionTrueFalse
    if (index < top->callbacks_.size()) {
      top->callbacks_.erase(top->callbacks_.begin() + index);
    }
  }
}

}  // namespace base
