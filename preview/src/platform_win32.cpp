// Windows services: the program's own module, _isatty, MoveFileEx.
#include "platform.h"

#include "standin/module_loader.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <stdio.h>

namespace platform {

// The program's own exports (__declspec(dllexport) on the mi_ functions).
void* own_module() { return reinterpret_cast<void*>(GetModuleHandleA(nullptr)); }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = module_loader::last_error_text();
    return false;
}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace platform
