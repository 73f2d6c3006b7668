// Loading the shader library and building surfaces to call it on.
#include "shader_under_test.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "glintwork/parameters.h"

namespace test_support {

const ShaderLibrary& shader_library() {
    // The static is initialised once, on the first call, even if threads arrive together.
    static const ShaderLibrary library = standin::shader_library_beside_program();
    return library;
}

void* renderer_module(const std::string& stem) {
    static std::map<std::string, void*> modules;
    auto found = modules.find(stem);
    if (found != modules.end()) return found->second;
    void* module = standin::open_module_beside_program(stem);
    // Whatever the first open returned is kept, null included, so a stem is not tried twice. The
    // map has no lock, so calls must not overlap.
    modules[stem] = module;
    return module;
}

ShaderParams default_params() {
    ShaderParams params;
    // Clears the padding as well, so no byte of the record is indeterminate.
    memset(&params, 0, sizeof params);
    if (!glintwork::default_record(&params)) ADD_FAILURE() << "the parameter list's record does not fit ShaderParams";
    return params;
}

std::string parameter_name(const ShaderParams* params, const void* address) {
    // An address in front of the record gives a negative offset, which matches no parameter and
    // yields the empty name.
    ptrdiff_t offset = static_cast<const char*>(address) - reinterpret_cast<const char*>(params);
    for (size_t i = 0; i < glintwork::parameter_count; ++i)
        if (offset == static_cast<ptrdiff_t>(glintwork::parameter_offset(i))) return glintwork::parameters[i].name;
    return std::string();
}

Surface::Surface() : state{}, record{0}, derivative{1.0f, 0.0f, 0.0f}, bump_x{0.0f, 1.0f, 0.0f}, block{} {
    const float inv_sqrt2 = 0.70710677f;
    state.prefix.reflection_depth = 0;
    state.prefix.normal = {0.0f, 0.0f, 1.0f};
    // The state points at this object's own members, so a copy would still refer to the original's
    // vectors and record; hence the deleted copy operations.
    state.prefix.derivs = &derivative;
    state.prefix.bump_x_list = &bump_x;
    state.prefix.shader = &record;
    // Mirrored at the normal, this ray leaves along (0.707, 0, 0.707).
    state.ray_direction = {inv_sqrt2, 0.0f, -inv_sqrt2};
    state.point = {0.0f, 0.0f, 0.0f};
    block.params = default_params();
}

void Surface::set_all_ghost_words() {
    // The offset is the size of ShaderParams, which leads from the parameters to the ghost_words
    // array right behind them.
    record.ghost_offset = ghost_block_offset;
    for (auto& word : block.ghost_words) word = 1;
}

void Surface::set_ghost_word(const void* param, int32_t word) {
    record.ghost_offset = ghost_block_offset;
    // One word stands for four bytes of parameters: a field at byte 12 uses ghost_words[3]. The
    // other words keep their values, zero after construction.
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
        // An evaluated parameter is found by its address, so the surface must be the one that was
        // shaded; an address outside its record shows as "?". For other calls substr(3) drops
        // "mi_".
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
