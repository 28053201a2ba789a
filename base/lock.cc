// Lock over a Windows critical section.
#include "base/lock.h"

namespace base {

namespace {
// A contended Lock spins this often before the waiting thread blocks in the kernel.
constexpr DWORD kSpinCount = 2000;
}  // namespace

Lock::Lock() {
  // Fails only on Windows versions before Vista and only under extreme memory pressure;
  // EnterCriticalSection then allocates its event on demand, so the result is not needed.
  ::InitializeCriticalSectionAndSpinCount(&section_, kSpinCount);
}

Lock::~Lock() { ::DeleteCriticalSection(&section_); }

void Lock::Enter() { ::EnterCriticalSection(&section_); }

void Lock::Leave() { ::LeaveCriticalSection(&section_); }

}  // namespace base
