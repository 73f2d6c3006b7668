// The platform's dynamic-library services, as the binding layer needs them:
// find an exported function by name in a loaded module, and read the error
// code of a failed lookup. One implementation file per platform.
#ifndef GLINTWORK_BINDING_SYMBOL_LOOKUP_H
#define GLINTWORK_BINDING_SYMBOL_LOOKUP_H

namespace binding {

// A function pointer of no particular type; converted to the real signature
// only at the call.
using GenericEntry = void (*)(void);

// Null when the module does not export the name.
GenericEntry find_symbol(void* module, const char* name);

// The error code of the lookup just made; call right after find_symbol.
int last_lookup_error();

}  // namespace binding

#endif
