// Render threads calling the shader at once, binding its renderer functions
// concurrently on their first calls, get what one thread gets alone.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "support/shader_under_test.h"

using namespace test_support;

namespace {

constexpr int thread_count = 16;
constexpr int calls_per_thread = 200;

void prepare(Surface& surface, int thread) {
    // Each thread gets its own seed, from 1 to 16, so that results mixed up between threads can
    // show. The settings below switch on optional work, such as saturation's luminance lookup, so
    // more functions need binding.
    surface.state.sample_seed = static_cast<uint32_t>(thread + 1);
    surface.block.params.spread = 20.0f;
    surface.block.params.samples = 8;
    surface.block.params.anisotropy = 0.6f;
    surface.block.params.rotation = 30.0f;
    surface.block.params.tilt = 1;
    surface.block.params.tilt_amount = 0.1f;
    surface.block.params.falloff_start = 1.0f;
    surface.block.params.saturation = 0.5f;
    surface.block.params.use_fresnel = 1;
    surface.set_all_ghost_words();
}

// Uses nothing but its arguments, so threads can run it at the same time.
int directional_trace(Color* result, ShadingState*, Vector3* dir) {
    *result = {dir->x, dir->y * dir->y, 0.5f - dir->z, 1.0f};
    return 1;
}

std::vector<Color> shade_many(int thread) {
    // The surface is local to the call, which leaves the library and the recorder as what the
    // threads share.
    Surface surface;
    prepare(surface, thread);
    std::vector<Color> results(calls_per_thread);
    for (Color& result : results) surface.shade(&result);
    return results;
}

TEST(Threads, ConcurrentCallsGiveTheSingleThreadResults) {
    recorder_reset();
    // Only colours are compared, so the 3200 shader calls of each pass (16 threads of 200) need no
    // log.
    recorder_set_logging(0);
    recorder_hooks()->mi_trace_reflection = directional_trace;

    shader_library().set_module_handle(renderer_module("standin_renderer"));
    std::vector<std::vector<Color>> expected;
    // This sequential pass also binds the renderer functions, which is why the handle is set again
    // before the threads start.
    for (int t = 0; t < thread_count; ++t) expected.push_back(shade_many(t));

    // A fresh handle empties every slot, so the threads race to bind them.
    shader_library().set_module_handle(renderer_module("standin_renderer"));
    // Sized in advance, so each thread assigns its own element and the vector never reallocates
    // under them.
    std::vector<std::vector<Color>> actual(thread_count);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads may still be
    // starting.
    for (int t = 0; t < thread_count; ++t) threads.emplace_back([t, &actual] { actual[t] = shade_many(t); });
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < thread_count; ++t) {
        ASSERT_EQ(actual[t].size(), expected[t].size());
        // Compares bits, so even a last-place rounding difference fails.
        EXPECT_EQ(memcmp(actual[t].data(), expected[t].data(), actual[t].size() * sizeof(Color)), 0)
            << "thread " << t;
    }
    bind_full_renderer();
}

}  // namespace
