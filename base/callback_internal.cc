// BoundState reference counting and BoundCallback construction.
#include "base/callback_internal.h"

#include "base/check.h"

namespace base {
namespace internal {

BoundState::~BoundState() = default;

void BoundState::AddRef() const { ::InterlockedIncrement(&ref_count_); }

void BoundState::Release() const {
  // The interlocked result is this thread's own view of the count: only the caller that
  // takes it to 0 deletes.
  if (::InterlockedDecrement(&ref_count_) == 0) delete this;
}

bool BoundState::HasOneRef() const { return ref_count_ == 1; }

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
