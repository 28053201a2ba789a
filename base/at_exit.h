// AtExitManager: the process's stack of exit callbacks, run last-registered-first.
//
// The process entry creates one manager as a local object; destroying it runs the callbacks.
// A manager made while another exists hides it until the newer one is destroyed.
#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <vector>

#include "base/callback_internal.h"
#include "base/lock.h"
#include "base/thread_annotations.h"

namespace base {

typedef void (*ExitCallback)(void* param);

class AtExitManager {
 public:
  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // Pushes func(param) onto the top manager's stack; dropped when there is no manager.
  static void RegisterCallback(ExitCallback func, void* param);
  // Runs and drops every callback of the top manager, the last registered first.
  static void ProcessCallbacksNow();

 private:
  Lock lock_;
  std::vector<internal::BoundCallback> callbacks_ GUARDED_BY(lock_);
  AtExitManager* previous_top_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
