/*
 * Finds the shader library, loads it and returns its glintwork function. A library that can't be
 * loaded is the user's error, named by its flag. Before the library is given this program's own
 * module, each renderer function on the macro's list must be found exported there; a missing one
 * is a build fault, reported by name.
 */
#include "shader_library.h"

#include <fstream>
#include <stdexcept>

#include "errors.h"
#include "glintwork/renderer_functions.h"
#include "platform.h"
#include "standin/module_loader.h"
#include "standin/shader_library.h"

namespace preview {

// Beside the program in the build, in lib/ beside its bin/ once installed.
std::string default_library_path() {
    std::string beside = standin::default_shader_library_path();
    std::string installed = module_loader::program_directory() + "../lib/" + module_loader::module_file("glintwork");
    // If neither file opens, the path beside the program is returned, and the loading error names
    // it.
    if (!std::ifstream(beside) && std::ifstream(installed)) return installed;
    return beside;
}

GlintworkFn load_shader_library(const std::string& path) {
    standin::ShaderLibrary library;
    std::string reason;
    if (!standin::load_shader_library(path, &library, &reason))
        throw UsageError("--library: " + path + ": " + reason);
    void* renderer = platform::own_module();
#define GLINTWORK_CHECK_EXPORT(slot, result, name, parameters, arguments)            \
    if (module_loader::module_symbol(renderer, #name) == nullptr) {                         \
        throw std::runtime_error("this program does not export " #name " (build fault)"); \
    }
    GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_CHECK_EXPORT)
#undef GLINTWORK_CHECK_EXPORT
    library.set_module_handle(renderer);
    return library.glintwork;
}

}  // namespace preview
