// Loading the shader library and building surfaces to call it on.
#include "shader_under_test.h"

#include <gtest/gtest.h>

#include <map>
#include <stddef.h>
#include <stdlib.h>

#include "standin/module_loader.h"

namespace test_support {

using namespace module_loader;

namespace {

template <typename Fn>
Fn export_of(void* module, const char* name) {
    void* address = module_symbol(module, name);
    if (address == nullptr) {
        fprintf(stderr, "the shader library does not export %s\n", name);
        abort();
    }
    return reinterpret_cast<Fn>(address);
}

}  // namespace

const ShaderLibrary& shader_library() {
    static const ShaderLibrary library = [] {
        std::string path = program_directory() + module_file("glintwork");
        std::string error;
        void* module = open_module(path, &error);
        if (module == nullptr) {
            fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
            abort();
        }
        return ShaderLibrary{module, export_of<GlintworkFn>(module, "Glintwork"),
                             export_of<GlintworkVersionFn>(module, "Glintwork_version"),
                             export_of<MiSetModuleHandleFn>(module, "miSetModuleHandle")};
    }();
    return library;
}

void* renderer_module(const std::string& stem) {
    static std::map<std::string, void*> modules;
    auto found = modules.find(stem);
    if (found != modules.end()) return found->second;
    std::string path = program_directory() + module_file(stem);
    std::string error;
    void* module = open_module(path, &error);
    if (module == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
        abort();
    }
    modules[stem] = module;
    return module;
}

ShaderParams default_params() {
    ShaderParams p = {};
    p.spread = 0.0f;
    p.samples = 16;
    p.glossy_depth = 2;
    p.falloff_start = 0.0f;
    p.falloff_range = 0.0f;
    p.tint = {1.0f, 1.0f, 1.0f, 1.0f};
    p.saturation = 1.0f;
    p.use_fresnel = 0;
    p.ior = 1.5f;
    p.fresnel_weight = 1.0f;
    p.tilt = 0;
    p.tilt_amount = 0.0f;
    p.tilt_scale = 1.0f;
    p.anisotropy = 0.0f;
    p.rotation = 0.0f;
    p.rotation_units = 0;
    return p;
}

std::string parameter_name(const ShaderParams* params, const void* address) {
    static const std::map<size_t, const char*> names = {
        {offsetof(ShaderParams, spread), "spread"},
        {offsetof(ShaderParams, samples), "samples"},
        {offsetof(ShaderParams, glossy_depth), "glossy_depth"},
        {offsetof(ShaderParams, falloff_start), "falloff_start"},
        {offsetof(ShaderParams, falloff_range), "falloff_range"},
        {offsetof(ShaderParams, tint), "tint"},
        {offsetof(ShaderParams, saturation), "saturation"},
        {offsetof(ShaderParams, use_fresnel), "use_fresnel"},
        {offsetof(ShaderParams, ior), "ior"},
        {offsetof(ShaderParams, fresnel_weight), "fresnel_weight"},
        {offsetof(ShaderParams, tilt), "tilt"},
        {offsetof(ShaderParams, tilt_amount), "tilt_amount"},
        {offsetof(ShaderParams, tilt_scale), "tilt_scale"},
        {offsetof(ShaderParams, anisotropy), "anisotropy"},
        {offsetof(ShaderParams, rotation), "rotation"},
        {offsetof(ShaderParams, rotation_units), "rotation_units"},
    };
    ptrdiff_t offset = static_cast<const char*>(address) - reinterpret_cast<const char*>(params);
    auto found = offset >= 0 ? names.find(static_cast<size_t>(offset)) : names.end();
    return found == names.end() ? std::string() : found->second;
}

Surface::Surface() : state{}, record{0}, derivative{1.0f, 0.0f, 0.0f}, bump_x{0.0f, 1.0f, 0.0f}, block{} {
    const float inv_sqrt2 = 0.70710677f;
    state.prefix.reflection_depth = 0;
    state.prefix.normal = {0.0f, 0.0f, 1.0f};
    state.prefix.derivs = &derivative;
    state.prefix.bump_x_list = &bump_x;
    state.prefix.shader = &record;
    state.ray_direction = {inv_sqrt2, 0.0f, -inv_sqrt2};
    state.point = {0.0f, 0.0f, 0.0f};
    block.params = default_params();
}

void Surface::set_all_ghost_words() {
    record.ghost_offset = ghost_block_offset;
    for (auto& word : block.ghost_words) word = 1;
}

void Surface::set_ghost_word(const void* param, int32_t word) {
    record.ghost_offset = ghost_block_offset;
    ptrdiff_t offset = static_cast<const char*>(param) - reinterpret_cast<const char*>(&block.params);
    block.ghost_words[offset / 4] = word;
}

int Surface::shade(Color* result) {
    return shader_library().glintwork(result, &state.prefix, &block.params);
}

std::string call_sequence(const Surface& surface) {
    std::string line;
    for (size_t i = 0; i < recorder_call_count(); ++i) {
        const RecordedCall* call = recorder_call(i);
        std::string word = call->function == recorded_mi_phen_eval
                               ? parameter_name(&surface.block.params, call->param)
                               : std::string(recorder_function_name(call->function)).substr(3);
        if (word.empty()) word = "?";
        if (!line.empty()) line += ' ';
        line += word;
    }
    return line;
}

void bind_full_renderer() {
    recorder_reset();
    shader_library().set_module_handle(renderer_module("standin_renderer"));
}

}  // namespace test_support
