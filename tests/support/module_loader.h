// Loading modules the way the renderer does: by file name, local scope,
// never linked. One implementation file per platform.
#ifndef GLINTWORK_TESTS_MODULE_LOADER_H
#define GLINTWORK_TESTS_MODULE_LOADER_H

#include <string>

namespace test_support {

// The directory holding the running program, with a trailing separator; the
// build puts the library and the renderer modules beside the tests.
std::string program_directory();

// The file name of a module built from `stem`: "glintwork" -> glintwork.so
// or glintwork.dll.
std::string module_file(const std::string& stem);

// Null on failure; the loader's message is then in *error.
void* open_module(const std::string& path, std::string* error);
void* module_symbol(void* module, const char* name);
void close_module(void* module);

// The error field the library's lookup-failure line carries for a name the
// module does not export: -1 on POSIX, which has no numeric code.
int missing_symbol_error();

}  // namespace test_support

#endif
