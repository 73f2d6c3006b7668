// Windows module loading: LoadLibrary and GetProcAddress, as the renderer
// loads shader libraries and as the library looks up renderer functions.
#include "standin/module_loader.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

namespace module_loader {

std::string last_error_text() {
    DWORD code = GetLastError();
    char text[512] = {0};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    if (length == 0) return "error " + std::to_string(code);
    return text;
}

std::string program_directory() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ".\\";
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

std::string module_file(const std::string& stem) { return stem + ".dll"; }

void* open_module(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr && error != nullptr) {
        // Some of the system's texts hold the file as an insert ("%1 is not
        // a valid Win32 application").
        *error = last_error_text();
        for (size_t at = error->find("%1"); at != std::string::npos; at = error->find("%1", at + path.size()))
            error->replace(at, 2, path);
    }
    return reinterpret_cast<void*>(module);
}

void* module_symbol(void* module, const char* name) {
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(module), name);
    void* address = nullptr;
    static_assert(sizeof entry == sizeof address, "function and object pointers differ in size");
    memcpy(&address, &entry, sizeof address);
    return address;
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace module_loader
