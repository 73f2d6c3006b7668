// The few operating-system services the preview needs, behind one header;
// platform_posix.cpp and platform_win32.cpp implement them.
#ifndef GLINTWORK_PREVIEW_PLATFORM_H
#define GLINTWORK_PREVIEW_PLATFORM_H

#include <string>

namespace platform {

// The directory of the running program, with a trailing separator.
std::string program_directory();

// "glintwork" -> "glintwork.so" or "glintwork.dll".
std::string module_file(const std::string& stem);

// Loads a shader library by file name, as the renderer does (local scope,
// never linked). Null on failure, with the loader's reason in *error.
void* open_library(const std::string& path, std::string* error);
void* library_symbol(void* module, const char* name);

// The module that exports this program's mi_ functions: the program itself.
void* own_module();

bool stderr_is_terminal();

// Replaces `to` by `from` in one step; false with the reason in *error.
bool replace_file(const std::string& from, const std::string& to, std::string* error);

// Distinguishes the temporary files of programs running side by side.
unsigned long process_id();

}  // namespace platform

#endif
