// BoundState reference counting and BoundCallback construction.
#include "base/callback_internal.h"

#include "base/check.h"

namespace base {
namespace internal {

BoundState::~BoundState() = default;

void BoundState::AddRef() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void BoundState::Release() const {
  // The decrement's result is this thread's own view of the count: only the caller that
  // takes it to 0 deletes. Acquire-release, so that every other owner's use of the record
  // happens before the deletion.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool BoundState::HasOneRef() const { return ref_count_.load(std::memory_order_relaxed) == 1; }

BoundCallback::BoundCallback(BoundState* state, InvokeFunction invoke)
    : bind_state_(state), invoke_(invoke) {
  DCHECK(!bind_state_.get() || bind_state_->HasOneRef());
}

void BoundCallback::Reset() {
  bind_state_.reset();
  invoke_ = nullptr;
}

}  // namespace internal
}  // namespace base
