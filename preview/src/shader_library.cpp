#include "shader_library.h"

#include <string.h>

#include "errors.h"
#include "host/renderer_functions.h"
#include "platform.h"
#include "standin/module_loader.h"

namespace preview {

namespace {

template <typename Function>
Function entry(void* address) {
    Function function;
    static_assert(sizeof function == sizeof address, "function and object pointers differ in size");
    memcpy(&function, &address, sizeof function);
    return function;
}

}  // namespace

std::string default_library_path() {
    return module_loader::program_directory() + module_loader::module_file("glintwork");
}

GlintworkFn load_shader_library(const std::string& path) {
    const std::string flag = "--library: " + path;
    std::string reason;
    platform::InputFile file;
    if (!file.open(path, &reason)) throw UsageError(flag + ": " + reason);
    std::string name = file.loader_name();
    if (!platform::module_loads_safely(name, &reason)) throw UsageError(flag + ": cannot load: " + reason);
    void* library = module_loader::open_module(name, &reason);
    if (library == nullptr) {
        // The loader names the file as it was given it.
        for (size_t at = reason.find(name); at != std::string::npos; at = reason.find(name, at + path.size()))
            reason.replace(at, name.size(), path);
        throw UsageError(flag + ": cannot load: " + reason);
    }
    file.keep_open_for_loader();
    const char* names[] = {"Glintwork", "Glintwork_version", "miSetModuleHandle"};
    void* addresses[3];
    for (int i = 0; i < 3; ++i) {
        addresses[i] = module_loader::module_symbol(library, names[i]);
        if (addresses[i] == nullptr) throw UsageError(flag + ": does not export " + names[i]);
    }
    int version = entry<GlintworkVersionFn>(addresses[1])();
    if (version != 1) {
        throw UsageError(flag + ": reports version " + std::to_string(version) +
                         ", this preview needs 1");
    }
    void* renderer = platform::own_module();
#define GLINTWORK_CHECK_EXPORT(slot, result, name, parameters, arguments)            \
    if (module_loader::module_symbol(renderer, #name) == nullptr) {                         \
        throw std::runtime_error("this program does not export " #name " (build fault)"); \
    }
    GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_CHECK_EXPORT)
#undef GLINTWORK_CHECK_EXPORT
    entry<MiSetModuleHandleFn>(addresses[2])(renderer);
    return entry<GlintworkFn>(addresses[0]);
}

}  // namespace preview
