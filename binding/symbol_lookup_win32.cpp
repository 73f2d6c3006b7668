// Windows lookup: GetProcAddress on the HMODULE the renderer handed over, and
// GetLastError right after a failed lookup.
#include "symbol_lookup.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace binding {

GenericEntry find_symbol(void* module, const char* name) {
    return reinterpret_cast<GenericEntry>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int last_lookup_error() { return static_cast<int>(GetLastError()); }

}  // namespace binding
