// Thread-exit destruction of thread-local storage slots, driven by the image TLS callback.
#include "base/threading/thread_local_storage_win.h"

#include <stdlib.h>

#include "base/check.h"

namespace base {

std::atomic<DWORD> slot_table_index{TLS_OUT_OF_INDEXES};
std::atomic<SlotDestructor> slot_destructors[SLOT_COUNT];
std::atomic<int> last_used_slot{0};

void RunSlotDestructors() {
  const DWORD index = slot_table_index.load(std::memory_order_acquire);
  if (index == TLS_OUT_OF_INDEXES) return;
  void** heap_table = static_cast<void**>(::TlsGetValue(index));
  if (!heap_table) return;  // This thread never stored anything.

  // Destructors may store into slots of this thread while the pass runs; pointing the
  // thread at a stack copy makes those stores land where the next pass looks, and lets
  // the heap table go now.
  void* table[SLOT_COUNT];
  for (int slot = 0; slot < SLOT_COUNT; ++slot) table[slot] = heap_table[slot];
  ::TlsSetValue(index, table);
  free(heap_table);

  int top = last_used_slot.load(std::memory_order_relaxed);
  if (top > SLOT_COUNT - 1) top = SLOT_COUNT - 1;
  for (int pass = 1;; ++pass) {
    bool ran = false;
    for (int slot = top; slot > 0; --slot) {
      void* value = table[slot];
      if (!value) continue;
      // Read once: the entry is tested and called as the same value.
      SlotDestructor destructor = slot_destructors[slot].load(std::memory_order_relaxed);
      if (!destructor) continue;
      table[slot] = nullptr;  // Cleared first: the destructor may store a new value here.
      destructor(value);
      ran = true;
    }
    if (pass == MAX_DESTRUCTOR_PASSES) {
      // Destructors that keep refilling slots: what is left is abandoned.
      DCHECK(false);
      break;
    }
    if (!ran) break;
  }
  ::TlsSetValue(index, nullptr);
}

void NTAPI TlsExitCallback(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
  if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH) RunSlotDestructors();
}

}  // namespace base

// The loader calls every pointer between the runtime's .CRT$XLA and .CRT$XLZ markers, in
// section-name order. XLB puts ours before the runtime's own thread-exit work (XLC, XLD),
// so slot destructors still find the runtime's per-thread state alive. "used" keeps the
// compiler from dropping a variable nothing refers to; the linker script keeps the section.
// The header declares it extern "C", which gives the name below that linkage.
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK g_tls_exit_callback =
    base::TlsExitCallback;
