// The module handle the renderer handed over and the table of looked-up
// renderer entry points, one fixed slot per renderer function.
#ifndef GLINTWORK_BINDING_ENTRY_SLOTS_H
#define GLINTWORK_BINDING_ENTRY_SLOTS_H

#include <atomic>

#include "symbol_lookup.h"

namespace binding {

constexpr unsigned entry_slot_count = 500;

// Plain pointer-sized loads and stores: several render threads may bind the
// same slot at once and all store the same entry point.
extern std::atomic<void*> host_module;
extern std::atomic<GenericEntry> entry_slots[entry_slot_count];

// The slot's entry point, looked up by name in host_module on first use.
// Null, after both diagnostics as they apply, when the lookup fails.
GenericEntry bound_entry(unsigned slot, const char* name);

}  // namespace binding

#endif
