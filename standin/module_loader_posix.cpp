// POSIX module loading: dlopen with local scope, as the renderer loads
// shader libraries.
#include "standin/module_loader.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <limits.h>
#include <unistd.h>

namespace module_loader {

std::string program_directory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

std::string module_file(const std::string& stem) { return stem + ".so"; }

void* open_module(const std::string& path, std::string* error) {
    // The renderer, and this project's programs, mean a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load";
    }
    return module;
}

void* module_symbol(void* module, const char* name) { return dlsym(module, name); }

void close_module(void* module) { dlclose(module); }

std::string last_error_text() { return strerror(errno); }

}  // namespace module_loader
