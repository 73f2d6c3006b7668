// POSIX services: dlopen, /proc/self/exe, isatty, rename.
#include "platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace platform {

std::string program_directory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

std::string module_file(const std::string& stem) { return stem + ".so"; }

void* open_library(const std::string& path, std::string* error) {
    // A name without a slash would be searched for on the library path;
    // the renderer, and this tool, mean a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load";
    }
    return module;
}

void* library_symbol(void* module, const char* name) { return dlsym(module, name); }

// Needs the program's mi_ functions in its dynamic symbol table
// (ENABLE_EXPORTS in the build).
void* own_module() { return dlopen(nullptr, RTLD_NOW); }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *error = strerror(errno);
    return false;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace platform
