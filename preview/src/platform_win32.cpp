// Windows services: LoadLibrary, GetModuleFileName, _isatty, MoveFileEx.
#include "platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <string.h>

namespace platform {

namespace {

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

}  // namespace

std::string program_directory() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ".\\";
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

std::string module_file(const std::string& stem) { return stem + ".dll"; }

void* open_library(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr && error != nullptr) *error = last_error_text();
    return reinterpret_cast<void*>(module);
}

void* library_symbol(void* module, const char* name) {
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(module), name);
    void* address = nullptr;
    static_assert(sizeof entry == sizeof address, "function and object pointers differ in size");
    memcpy(&address, &entry, sizeof address);
    return address;
}

// The program's own exports (__declspec(dllexport) on the mi_ functions).
void* own_module() { return reinterpret_cast<void*>(GetModuleHandleA(nullptr)); }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = last_error_text();
    return false;
}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace platform
