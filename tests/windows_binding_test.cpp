// Late binding on Windows' own loader: GetProcAddress on the HMODULE the
// renderer hands over, GetLastError in the failure line, and the program's
// own exports. This program exports the renderer functions itself, all but
// mi_luminance, as a renderer executable would.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>
#include <inttypes.h>
#include <stdlib.h>

#include <string>

#include "support/shader_under_test.h"

using namespace test_support;

namespace {

std::string shade_capturing_stderr(Surface& surface, Color* result) {
    testing::internal::CaptureStderr();
    surface.shade(result);
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

class WindowsBinding : public testing::Test {
protected:
    void SetUp() override { recorder_reset(); }
    void TearDown() override { bind_full_renderer(); }
};

TEST_F(WindowsBinding, ProgramsOwnModuleServesAsTheRenderer) {
    shader_library().set_module_handle(GetModuleHandleA(nullptr));
    Surface surface;
    Color result;
    EXPECT_EQ(shade_capturing_stderr(surface, &result), "");
    EXPECT_EQ(call_sequence(surface), "reflection_dir trace_reflection");
    EXPECT_EQ(result.r, 0.25f);
}

TEST_F(WindowsBinding, MissingExportCarriesGetLastErrorAndTheWholeHandle) {
    void* module = renderer_module("standin_without_mi_luminance");
    shader_library().set_module_handle(module);
    Surface surface;
    surface.block.params.saturation = 0.5f;
    Color result;
    std::string line = shade_capturing_stderr(surface, &result);

    const std::string head = "dlsym failed on \"mi_luminance\" (handle: ";
    const std::string tail = " error: 127)\n";  // ERROR_PROC_NOT_FOUND
    ASSERT_GT(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(0, head.size()), head) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    std::string digits = line.substr(head.size(), line.size() - head.size() - tail.size());
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << digits;
    // Exactly eight digits for a 32-bit handle, as many as it takes beyond.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(digits.size(), 8u) << digits;
    } else {
        EXPECT_GE(digits.size(), 8u) << digits;
    }
    EXPECT_EQ(strtoull(digits.c_str(), nullptr, 16), reinterpret_cast<uintptr_t>(module)) << digits;
}

// GetProcAddress with a null module searches the program itself: with the
// handle still null, the functions this program exports are found (and
// kept), and only the null-handle line is written for each, while the one
// it lacks fails with a handle of eight zeros.
TEST_F(WindowsBinding, NullHandleLooksUpTheProgramsOwnExports) {
    shader_library().set_module_handle(nullptr);
    Surface surface;
    surface.block.params.saturation = 0.5f;
    Color result;
    const std::string null_line = "DYNLOAD: dl_handle null\n";
    EXPECT_EQ(shade_capturing_stderr(surface, &result),
              null_line + null_line + null_line +
                  "dlsym failed on \"mi_luminance\" (handle: 00000000 error: 127)\n");
    EXPECT_EQ(call_sequence(surface), "reflection_dir trace_reflection");
    EXPECT_EQ(result.r, 0.125f);

    // Found once, kept: only the missing function is looked up again.
    EXPECT_EQ(shade_capturing_stderr(surface, &result),
              null_line + "dlsym failed on \"mi_luminance\" (handle: 00000000 error: 127)\n");
}

}  // namespace
