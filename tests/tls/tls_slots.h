// The slot-handing side of thread-local storage, for tests of the thread-exit pass: the
// system itself allocates no slot, so the shipped library does not carry this.
#ifndef TESTS_TLS_TLS_SLOTS_H_
#define TESTS_TLS_TLS_SLOTS_H_

#include "base/threading/thread_local_storage_win.h"

namespace test {

// The next free slot number (1 to SLOT_COUNT - 1) with its destructor (may be null);
// 0 when every slot is taken or no system index could be had.
int AllocateSlot(base::SlotDestructor destructor);
// Stores into the calling thread's table, creating it on the thread's first store.
void SetSlotValue(int slot, void* value);
// The calling thread's value of the slot; null when it has no table.
void* GetSlotValue(int slot);
// Whether the calling thread has a table now.
bool ThreadHasSlotTable();

}  // namespace test

#endif  // TESTS_TLS_TLS_SLOTS_H_
