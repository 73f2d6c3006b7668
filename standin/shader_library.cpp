/*
 * Opens the shader library at run time and turns its exported symbols into typed function
 * pointers. Loading goes in a fixed order: open the module, find every export, then call the
 * version function and compare its answer with the version built in here. The caller's struct is
 * written only after all of this has succeeded, and the module then stays open for as long as
 * those pointers are used. The beside-program variants build the path from the program's own
 * directory and end the process on failure.
 */
#include "standin/shader_library.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "glintwork/exports.h"
#include "glintwork/version.h"
#include "standin/module_loader.h"

namespace standin {

namespace {

// Copies the bytes because C++ does not guarantee a cast from an object pointer to a function
// pointer on every platform.
template <typename Function>
Function entry(void* address) {
    Function function;
    static_assert(sizeof function == sizeof address, "function and object pointers differ in size");
    memcpy(&function, &address, sizeof function);
    return function;
}

}  // namespace

std::string default_shader_library_path() {
    return module_loader::program_directory() + module_loader::module_file("glintwork");
}

bool load_shader_library(const std::string& path, ShaderLibrary* library, std::string* error) {
    std::string reason;
    void* module = module_loader::open_module(path, &reason);
    if (module == nullptr) {
        *error = "cannot load: " + reason;
        return false;
    }
    // Filled in the order of GLINTWORK_EXPORT_NAMES and read back through the matching index
    // constants, so the two must agree.
    void* addresses[GLINTWORK_EXPORT_COUNT];
    for (int i = 0; i < GLINTWORK_EXPORT_COUNT; ++i) {
        addresses[i] = module_loader::module_symbol(module, GLINTWORK_EXPORT_NAMES[i]);
        if (addresses[i] == nullptr) {
            *error = std::string("does not export ") + GLINTWORK_EXPORT_NAMES[i];
            module_loader::close_module(module);
            return false;
        }
    }
    ShaderLibrary loaded;
    loaded.module = module;
    loaded.glintwork = entry<GlintworkFn>(addresses[GLINTWORK_EXPORT_INDEX_Glintwork]);
    loaded.version = entry<GlintworkVersionFn>(addresses[GLINTWORK_EXPORT_INDEX_Glintwork_version]);
    loaded.set_module_handle = entry<MiSetModuleHandleFn>(addresses[GLINTWORK_EXPORT_INDEX_miSetModuleHandle]);
    // This runs code inside the library, so it has to come before any close_module.
    int version = loaded.version();
    if (version != GLINTWORK_VERSION) {
        *error = "reports version " + std::to_string(version) + ", expected " +
                 std::to_string(GLINTWORK_VERSION);
        module_loader::close_module(module);
        return false;
    }
    *library = loaded;
    return true;
}

void* open_module_beside_program(const std::string& stem) {
    std::string path = module_loader::program_directory() + module_loader::module_file(stem);
    std::string error;
    void* module = module_loader::open_module(path, &error);
    if (module == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
        // Exits with status 2 instead of returning null, so callers need no check.
        exit(2);
    }
    return module;
}

ShaderLibrary shader_library_beside_program() {
    std::string path = default_shader_library_path();
    ShaderLibrary library;
    std::string error;
    if (!load_shader_library(path, &library, &error)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        exit(2);
    }
    return library;
}

}  // namespace standin
