// BoundState and BoundCallback: a reference-counted record of what to call, and the value
// type that holds one and runs it. Exit callbacks are stored this way.
//
//   BoundCallback cb(new MyState(...), &InvokeMyState);   // count 1
//   BoundCallback copy = cb;                              // count 2
//   copy.Run();                                           // InvokeMyState(state)
#ifndef BASE_CALLBACK_INTERNAL_H_
#define BASE_CALLBACK_INTERNAL_H_

#include <atomic>

namespace base {
namespace internal {

// A heap record whose count changes only by atomic increment and decrement, so that
// references may be taken and dropped on different threads. The Release that brings the
// count to 0 deletes the record through its virtual destructor.
class BoundState {
 public:
  BoundState() : ref_count_(0) {}
  BoundState(const BoundState&) = delete;
  BoundState& operator=(const BoundState&) = delete;

  void AddRef() const;
  void Release() const;
  // True when exactly one reference exists; a plain read, meaningful only to its owner.
  bool HasOneRef() const;

 protected:
  virtual ~BoundState();

 private:
  mutable std::atomic<int> ref_count_;
};

// A shared reference: copying adds a reference, destroying or resetting releases one.
template <typename T>
class ScopedRefPtr {
 public:
  ScopedRefPtr() : ptr_(nullptr) {}
  explicit ScopedRefPtr(T* ptr) : ptr_(ptr) {
    if (ptr_) ptr_->AddRef();
  }
  ScopedRefPtr(const ScopedRefPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ScopedRefPtr(ScopedRefPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  ~ScopedRefPtr() {
    if (ptr_) ptr_->Release();
  }
  ScopedRefPtr& operator=(ScopedRefPtr other) noexcept {
    T* old = ptr_;
    ptr_ = other.ptr_;
    other.ptr_ = old;  // Released when other goes out of scope.
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  void reset() { *this = ScopedRefPtr(); }

 private:
  T* ptr_;
};

// A callable value over a BoundState: invoke_ runs the state.
class BoundCallback {
 public:
  typedef void (*InvokeFunction)(BoundState* state);

  BoundCallback() : invoke_(nullptr) {}
  // Takes the first reference to a freshly made state. A state that already has owners is a
  // misuse that a debug check names; with the checks off (the fixed settings) it is accepted
  // without a record.
  BoundCallback(BoundState* state, InvokeFunction invoke);

  BoundCallback(const BoundCallback&) = default;
  BoundCallback(BoundCallback&&) noexcept = default;
  BoundCallback& operator=(const BoundCallback&) = default;
  BoundCallback& operator=(BoundCallback&&) noexcept = default;
  ~BoundCallback() = default;

  bool is_null() const { return bind_state_.get() == nullptr; }
  // Calls invoke_ with the bound state. Must not be called on a null callback.
  void Run() const { invoke_(bind_state_.get()); }
  // Drops this value's reference.
  void Reset();

 private:
  ScopedRefPtr<BoundState> bind_state_;
  InvokeFunction invoke_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_CALLBACK_INTERNAL_H_
