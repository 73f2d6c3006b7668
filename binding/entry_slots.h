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

// Takes the renderer's module and empties every slot, so that each function
// is looked up again in it. Not synchronised with the stubs: the renderer
// hands its module over before shader calls start.
void set_host_module(void* module);

// Looks the name up in host_module and stores the result in the slot, also
// when empty. Null, after both diagnostics as they apply, when the lookup
// fails. The stubs call it only while their slot is empty.
GenericEntry bind_slot(unsigned slot, const char* name);

}  // namespace binding

#endif
