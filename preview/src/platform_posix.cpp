// POSIX services: the program's own module, isatty, rename.
#include "platform.h"

#include "standin/module_loader.h"

#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

// Needs the program's mi_ functions in its dynamic symbol table
// (ENABLE_EXPORTS in the build).
void* own_module() { return dlopen(nullptr, RTLD_NOW); }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *error = module_loader::last_error_text();
    return false;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace platform
