// POSIX lookup: dlsym. A null module is RTLD_DEFAULT under glibc, so a lookup
// made before the renderer hands over its module searches the global scope.
#include "symbol_lookup.h"

#include <dlfcn.h>
#include <string.h>

namespace binding {

GenericEntry find_symbol(void* module, const char* name) {
    void* address = dlsym(module, name);
    GenericEntry entry;
    static_assert(sizeof entry == sizeof address, "function and object pointers differ in size");
    memcpy(&entry, &address, sizeof entry);
    return entry;
}

// dlsym has no numeric error code, only dlerror's text, which the one-line
// diagnostic has no room for: report -1 for every failed lookup.
int last_lookup_error() {
    dlerror();  // clear the text so it does not linger for the renderer
    return -1;
}

}  // namespace binding
