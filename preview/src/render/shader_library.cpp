#include "render/shader_library.h"

#include <stdexcept>

#include "common/errors.h"
#include "glintwork/renderer_functions.h"
#include "platform/platform.h"
#include "standin/module_loader.h"
#include "standin/shader_library.h"

namespace preview {

// Beside the program in the build, in lib/ beside its bin/ once installed.
std::string default_library_path() {
    std::string beside = standin::default_shader_library_path();
    std::string installed = module_loader::program_directory() + "../lib/" + module_loader::module_file("glintwork");
    // Looked for without opening: a FIFO there must not stop the program.
    if (!platform::exists(beside) && platform::exists(installed)) return installed;
    return beside;
}

std::string as_given(std::string message, const std::string& loader_name, const std::string& path) {
    // The search resumes after the inserted path, so a path that itself contains loader_name is
    // not replaced again without end.
    for (size_t at = message.find(loader_name); at != std::string::npos;
         at = message.find(loader_name, at + path.size()))
        message.replace(at, loader_name.size(), path);
    return message;
}

GlintworkFn load_shader_library(const std::string& path) {
    standin::ShaderLibrary library;
    std::string reason;
    platform::InputFile file;
    if (!file.open(path, &reason)) throw UsageError("--library: " + path + ": " + reason);
    std::string name = file.loader_name();
    // Asked before the real load, since a load that ended the process could not be reported.
    if (!platform::module_loads_safely(name, &reason))
        throw UsageError("--library: " + path + ": cannot load: " + reason);
    // A name the loader has held must never come back for another file.
    file.keep_open_for_loader();
    if (!standin::load_shader_library(name, &library, &reason))
        throw UsageError("--library: " + path + ": " + as_given(reason, name, path));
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
