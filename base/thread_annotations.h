// Thread-safety annotations: which Lock guards which data, and which functions must or must
// not hold it. Clang's -Wthread-safety proves them at compile time; other compilers see
// nothing.
//
//   Lock lock_;
//   int count_ GUARDED_BY(lock_);           // read or written only while lock_ is held
//   void Bump() REQUIRES(lock_);            // the caller holds lock_
//   void Slow() EXCLUDES(lock_);            // the caller must not hold lock_
#ifndef BASE_THREAD_ANNOTATIONS_H_
#define BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define QUORVIN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUORVIN_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) QUORVIN_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY QUORVIN_THREAD_ANNOTATION(scoped_lockable)

// Data that may be touched only with the lock held; PT_ for what a pointer points to.
#define GUARDED_BY(x) QUORVIN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUORVIN_THREAD_ANNOTATION(pt_guarded_by(x))

// Functions that take or give back a lock (no argument: the object itself).
#define ACQUIRE(...) QUORVIN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUORVIN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

// Functions whose caller must hold, or must not hold, the lock.
#define REQUIRES(...) QUORVIN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUORVIN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// For the few functions that implement a lock abstraction the analysis cannot follow.
#define NO_THREAD_SAFETY_ANALYSIS QUORVIN_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // BASE_THREAD_ANNOTATIONS_H_
