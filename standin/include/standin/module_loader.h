// Loading modules the way the renderer does: by file name, local scope,
// never linked. Used by every program of the project that loads the shader
// library or a renderer module; one implementation file per platform.
#ifndef GLINTWORK_STANDIN_MODULE_LOADER_H
#define GLINTWORK_STANDIN_MODULE_LOADER_H

#include <string>

namespace module_loader {

// The directory holding the running program, with a trailing separator; the
// build puts the library and the renderer modules beside the programs.
std::string program_directory();

// The file name of a module built from `stem`: "glintwork" -> glintwork.so
// or glintwork.dll.
std::string module_file(const std::string& stem);

// Null on failure; the loader's reason is then in *error. On POSIX a name
// without a directory means a file here, not a search of the library path.
void* open_module(const std::string& path, std::string* error);
void* module_symbol(void* module, const char* name);
void close_module(void* module);

// The operating system's text for the error of the call just failed:
// FormatMessage of GetLastError on Windows, strerror of errno on POSIX.
std::string last_error_text();

}  // namespace module_loader

#endif
