// POSIX module loading: dlopen with local scope, as the renderer loads
// shader libraries.
#include "module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace test_support {

std::string program_directory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so one byte fewer is asked for and the string is built
    // from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string program(path, static_cast<size_t>(length));
    // The + 1 keeps the slash: "/a/b/run" gives "/a/b/".
    return program.substr(0, program.rfind('/') + 1);
}

std::string module_file(const std::string& stem) { return stem + ".so"; }

void* open_module(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) *error = dlerror();
    return module;
}

void* module_symbol(void* module, const char* name) { return dlsym(module, name); }

void close_module(void* module) { dlclose(module); }

int missing_symbol_error() { return -1; }

}  // namespace test_support
