// The thread-exit side of thread-local storage slots: the image TLS callback and the pass
// that runs the exiting thread's slot destructors.
//
// Each thread reaches its table of SLOT_COUNT values through the one system TLS index
// slot_table_index. Entry 0 is never used; a null entry is an empty slot. Whatever hands
// out slots allocates the index once, creates a thread's all-null table with calloc on its
// first store (the pass frees it with free), records the slot's destructor in
// slot_destructors before raising last_used_slot.
//
// The callback reaches the executable's TLS directory only when this object is linked:
// an executable that wants it adds -Wl,-u,_g_tls_exit_callback to its link.
#ifndef BASE_THREADING_THREAD_LOCAL_STORAGE_WIN_H_
#define BASE_THREADING_THREAD_LOCAL_STORAGE_WIN_H_

#include <atomic>

#include "base/win/windows_includes.h"

namespace base {

typedef void (*SlotDestructor)(void* value);

constexpr int SLOT_COUNT = 64;
constexpr int MAX_DESTRUCTOR_PASSES = 64;

// TLS_OUT_OF_INDEXES until something allocates it.
extern std::atomic<DWORD> slot_table_index;
// Indexed by slot number; null means the slot has no destructor.
extern std::atomic<SlotDestructor> slot_destructors[SLOT_COUNT];
// The highest slot number handed out so far; 0 when none has been.
extern std::atomic<int> last_used_slot;

// Runs the destructors of the calling thread's non-empty slots, highest slot first, pass
// after pass while a pass still ran one, at most MAX_DESTRUCTOR_PASSES passes.
void RunSlotDestructors();

// The image TLS callback: runs the slot destructors at thread and process detach.
void NTAPI TlsExitCallback(PVOID module, DWORD reason, PVOID reserved);

}  // namespace base

// The TLS directory entry; referencing it (-u) links the callback in.
extern "C" PIMAGE_TLS_CALLBACK g_tls_exit_callback;

#endif  // BASE_THREADING_THREAD_LOCAL_STORAGE_WIN_H_
