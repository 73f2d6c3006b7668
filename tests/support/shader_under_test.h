// The shader library as the tests drive it: loaded once per test program,
// its exports looked up by name, and a surface to call it on.
#ifndef GLINTWORK_TESTS_SHADER_UNDER_TEST_H
#define GLINTWORK_TESTS_SHADER_UNDER_TEST_H

#include <string>

#include "glintwork/glintwork.h"
#include "standin/recorder.h"
#include "standin/shader_library.h"
#include "standin/standin_state.h"

namespace test_support {

using standin::ShaderLibrary;

// Loads the library on first use; a test fails hard if it cannot.
const ShaderLibrary& shader_library();

// A renderer module built by the project ("standin_renderer",
// "standin_without_mi_luminance", ...), loaded once and kept open.
void* renderer_module(const std::string& stem);

// The parameter record with room for one ghost word per 32-bit field
// directly behind it, as the renderer lays out shader parameters.
struct ParameterBlock {
    ShaderParams params;
    int32_t ghost_words[sizeof(ShaderParams) / 4];
};
constexpr int32_t ghost_block_offset = static_cast<int32_t>(sizeof(ShaderParams));

// The declaration's defaults, from the parameter list.
ShaderParams default_params();

// The name of the parameter at `address` in `params`, or "" if none.
std::string parameter_name(const ShaderParams* params, const void* address);

// A surface sample for the shader: a state with tangent and bump vectors,
// a ray coming in at 45 degrees in the x-z plane onto normal (0, 0, 1), and
// the parameters at their defaults with no ghost words.
struct Surface {
    StandinState state;
    ShaderRecord record;
    Vector3 derivative;
    Vector3 bump_x;
    ParameterBlock block;

    Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Routes every parameter through mi_phen_eval.
    void set_all_ghost_words();
    void set_ghost_word(const void* param, int32_t word);
    int shade(Color* result);
};

// The recorded calls as one line: renderer functions without their mi_
// prefix, mi_phen_eval calls as the evaluated parameter's name.
std::string call_sequence(const Surface& surface);

// The error field the library's lookup-failure line carries for a name the
// module does not export: GetLastError's ERROR_PROC_NOT_FOUND on Windows,
// -1 on POSIX, which has no numeric code.
#if defined(_WIN32)
constexpr int missing_symbol_error = 127;
#else
constexpr int missing_symbol_error = -1;
#endif

// Starts each test with a clean recorder bound to the full renderer module.
void bind_full_renderer();

}  // namespace test_support

#endif
