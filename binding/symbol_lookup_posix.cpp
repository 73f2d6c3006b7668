// POSIX lookup: dlsym. A null module is RTLD_DEFAULT under glibc, so a lookup
// made before the renderer hands over its module searches the global scope.
#include "symbol_lookup.h"

#include <dlfcn.h>
#include <string.h>

// glibc 2.34 moved dlsym and dlerror from libdl into libc under a new
// version; bound at their first x86-64 version instead, the library loads on
// every glibc since the renderer's oldest hosts (it names libdl.so.2 too,
// where glibc before 2.34 keeps the two).
#if defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlerror,dlerror@GLIBC_2.2.5");
#endif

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
