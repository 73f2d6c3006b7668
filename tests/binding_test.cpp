// Late binding: the lookup by name in the module the renderer hands over,
// its two diagnostics, and what a missing renderer function does.
#include <gtest/gtest.h>
#include <inttypes.h>

#include <string>

#include "support/shader_under_test.h"

using namespace test_support;

namespace {

// The handle is padded with zeros to at least eight hex digits: null prints as 00000000, and a
// longer address prints in full.
std::string failure_line(const char* name, const void* module) {
    char line[256];
    snprintf(line, sizeof line, "dlsym failed on \"%s\" (handle: %08" PRIxPTR " error: %d)\n", name,
             reinterpret_cast<uintptr_t>(module), missing_symbol_error);
    return line;
}

const std::string null_line = "DYNLOAD: dl_handle null\n";

// Returns just what this one shade call wrote to stderr. The flush pushes out any text still
// buffered before the capture is read.
std::string shade_capturing_stderr(Surface& surface, Color* result) {
    testing::internal::CaptureStderr();
    surface.shade(result);
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// The tests leave null or partial modules bound in the library, so TearDown binds the full one
// again and no handle leaks into the next test.
class Binding : public testing::Test {
protected:
    void SetUp() override { recorder_reset(); }
    void TearDown() override { bind_full_renderer(); }
};

TEST_F(Binding, VersionIsOne) { EXPECT_EQ(shader_library().version(), 1); }

TEST_F(Binding, NullHandleReportsEachLookupAndTheShaderStillReturns) {
    // A null handle is the state before the renderer hands over its module.
    shader_library().set_module_handle(nullptr);
    Surface surface;
    // The 9s are a marker: the values checked below can only come from the shader's own writes.
    Color result = {9, 9, 9, 9};
    std::string err = shade_capturing_stderr(surface, &result);
    EXPECT_EQ(err, null_line + failure_line("mi_reflection_dir", nullptr) + null_line +
                       failure_line("mi_trace_reflection", nullptr));
    // Nothing traced: black, opaque.
    EXPECT_EQ(result.r, 0.0f);
    EXPECT_EQ(result.g, 0.0f);
    EXPECT_EQ(result.b, 0.0f);
    EXPECT_EQ(result.a, 1.0f);
    // With a null handle no lookup succeeds, so not one call gets as far as the recorder.
    EXPECT_EQ(recorder_call_count(), 0u);
}

TEST_F(Binding, BoundFunctionsAreLookedUpOnceAndSayNothing) {
    bind_full_renderer();
    Surface surface;
    Color result;
    EXPECT_EQ(shade_capturing_stderr(surface, &result), "");
    EXPECT_EQ(shade_capturing_stderr(surface, &result), "");
    // The log is not cleared between the two shades, so it holds the sequence twice. Both captures
    // are empty, so neither shade reported a failed lookup.
    EXPECT_EQ(call_sequence(surface), "reflection_dir trace_reflection reflection_dir trace_reflection");
}

TEST_F(Binding, MissingFunctionIsReportedOnEveryCallAndAnswersZero) {
    void* module = renderer_module("standin_without_mi_luminance");
    shader_library().set_module_handle(module);
    Surface surface;
    surface.block.params.saturation = 0.5f;
    Color result;
    // The second pass expects the same line again: a failed lookup must not be remembered
    // silently.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(shade_capturing_stderr(surface, &result), failure_line("mi_luminance", module));
        // Luminance 0: saturation 0.5 halves the traced (0.25, 0.5, 0.75).
        EXPECT_EQ(result.r, 0.125f);
        EXPECT_EQ(result.g, 0.25f);
        EXPECT_EQ(result.b, 0.375f);
        // The default trace hook answers alpha 0.125, so this 1 is set by the shader.
        EXPECT_EQ(result.a, 1.0f);
    }
}

// Goes from full to partial to full again. A pointer kept from the earlier module would show up as
// a missing failure line in the second step or as a black result in the third.
TEST_F(Binding, NewModuleHandleRebindsEveryFunctionThere) {
    bind_full_renderer();
    Surface surface;
    Color result;
    EXPECT_EQ(shade_capturing_stderr(surface, &result), "");

    void* partial = renderer_module("standin_without_mi_trace_reflection");
    shader_library().set_module_handle(partial);
    // Clears the log so that the sequence below covers only the shade made with the new module.
    recorder_reset();
    EXPECT_EQ(shade_capturing_stderr(surface, &result), failure_line("mi_trace_reflection", partial));
    // mi_reflection_dir was found again, in the new module.
    EXPECT_EQ(call_sequence(surface), "reflection_dir");
    // The trace function is absent here, so red is 0 and not the 0.25 of the default trace hook.
    EXPECT_EQ(result.r, 0.0f);

    shader_library().set_module_handle(renderer_module("standin_renderer"));
    recorder_reset();
    EXPECT_EQ(shade_capturing_stderr(surface, &result), "");
    EXPECT_EQ(call_sequence(surface), "reflection_dir trace_reflection");
    EXPECT_EQ(result.r, 0.25f);
}

TEST_F(Binding, SetModuleHandleReturnsZero) {
    EXPECT_EQ(shader_library().set_module_handle(renderer_module("standin_renderer")), 0);
    // Null is accepted with the same return value; it unbinds the renderer and is not treated as
    // an error.
    EXPECT_EQ(shader_library().set_module_handle(nullptr), 0);
}

}  // namespace
