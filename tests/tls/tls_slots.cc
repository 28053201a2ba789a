// Slot allocation and per-thread tables laid out the way RunSlotDestructors reads them.
#include "tests/tls/tls_slots.h"

#include <stdlib.h>

namespace test {

namespace {

DWORD TableIndex() {
  DWORD index = base::slot_table_index.load(std::memory_order_acquire);
  if (index != TLS_OUT_OF_INDEXES) return index;
  // Allocated once: a thread that loses the race gives its own index back.
  DWORD fresh = ::TlsAlloc();
  if (fresh == TLS_OUT_OF_INDEXES) return TLS_OUT_OF_INDEXES;
  DWORD expected = TLS_OUT_OF_INDEXES;
  if (base::slot_table_index.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    return fresh;
  }
  ::TlsFree(fresh);
  return expected;
}

}  // namespace

int AllocateSlot(base::SlotDestructor destructor) {
  if (TableIndex() == TLS_OUT_OF_INDEXES) return 0;
  static std::atomic<int> next_slot{0};
  const int slot = next_slot.fetch_add(1) + 1;
  if (slot >= base::SLOT_COUNT) return 0;
  // The destructor is in place before the pass can walk up to the slot.
  base::slot_destructors[slot].store(destructor, std::memory_order_relaxed);
  int last = base::last_used_slot.load(std::memory_order_relaxed);
  while (last < slot && !base::last_used_slot.compare_exchange_weak(last, slot)) {
  }
  return slot;
}

void SetSlotValue(int slot, void* value) {
  const DWORD index = TableIndex();
  void** table = static_cast<void**>(::TlsGetValue(index));
  if (!table) {
    table = static_cast<void**>(calloc(base::SLOT_COUNT, sizeof(void*)));
    ::TlsSetValue(index, table);
  }
  table[slot] = value;
}

void* GetSlotValue(int slot) {
  void** table = static_cast<void**>(::TlsGetValue(TableIndex()));
  return table ? table[slot] : nullptr;
}

bool ThreadHasSlotTable() { return ::TlsGetValue(TableIndex()) != nullptr; }

}  // namespace test
