// Module handle, entry-point slots and late binding with its two
// diagnostics.
#include "entry_slots.h"

#include <inttypes.h>
#include <stdio.h>

namespace binding {

std::atomic<void*> host_module{nullptr};
std::atomic<GenericEntry> entry_slots[entry_slot_count];

GenericEntry bind_slot(unsigned slot, const char* name) {
    void* module = host_module.load(std::memory_order_relaxed);
    if (module == nullptr) fprintf(stderr, "DYNLOAD: dl_handle null\n");
    GenericEntry entry = find_symbol(module, name);
    // Stored even when empty, so that a failed lookup is retried (and
    // reported) on the next call.
    entry_slots[slot].store(entry, std::memory_order_release);
    if (entry == nullptr) {
        int error = last_lookup_error();
        // The full pointer, at least eight hex digits: a 32-bit build prints
        // exactly eight, a 64-bit one all that the handle needs.
        fprintf(stderr, "dlsym failed on \"%s\" (handle: %08" PRIxPTR " error: %d)\n", name,
                reinterpret_cast<uintptr_t>(module), error);
    }
    return entry;
}

void set_host_module(void* module) {
    host_module.store(module, std::memory_order_relaxed);
    for (auto& slot : entry_slots) slot.store(nullptr, std::memory_order_relaxed);
}

}  // namespace binding
