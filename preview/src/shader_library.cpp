#include "shader_library.h"

#include <stdexcept>

#include "errors.h"
#include "glintwork/renderer_functions.h"
#include "platform.h"
#include "standin/module_loader.h"
#include "standin/shader_library.h"

namespace preview {

std::string default_library_path() { return standin::default_shader_library_path(); }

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
