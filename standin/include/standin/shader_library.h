// The shader library as every program of the project loads it: by file
// name, as the renderer does, with its three exports looked up and its
// version checked against the one this build declares.
#ifndef GLINTWORK_STANDIN_SHADER_LIBRARY_H
#define GLINTWORK_STANDIN_SHADER_LIBRARY_H

#include <string>

#include "glintwork/glintwork.h"

namespace standin {

struct ShaderLibrary {
    void* module = nullptr;
    GlintworkFn glintwork = nullptr;
    GlintworkVersionFn version = nullptr;
    MiSetModuleHandleFn set_module_handle = nullptr;
};

// The library built beside the running program.
std::string default_shader_library_path();

// Opens the library and fills *library. On failure returns false with the
// reason in *error: "cannot load: ...", "does not export NAME" or "reports
// version N, expected M"; a library that was opened is closed again.
bool load_shader_library(const std::string& path, ShaderLibrary* library, std::string* error);

// A module of the project built beside the running program ("standin_renderer",
// "null_renderer", ...), or the shader library itself; exits the program with
// a message when it cannot be loaded, for tools and tests that cannot go on.
void* open_module_beside_program(const std::string& stem);
ShaderLibrary shader_library_beside_program();

}  // namespace standin

#endif
