// Windows module loading: LoadLibrary and GetProcAddress, as the renderer
// loads shader libraries and as the library looks up renderer functions.
#include "module_loader.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

namespace test_support {

std::string program_directory() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return ".\\";
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

std::string module_file(const std::string& stem) { return stem + ".dll"; }

void* open_module(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr && error != nullptr) {
        char text[64];
        snprintf(text, sizeof text, "LoadLibrary error %lu", GetLastError());
        *error = text;
    }
    return reinterpret_cast<void*>(module);
}

void* module_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// GetProcAddress sets ERROR_PROC_NOT_FOUND for a name the module lacks.
int missing_symbol_error() { return ERROR_PROC_NOT_FOUND; }

}  // namespace test_support
