// Render throughput of the default scene with a glossy ball: camera rays
// and shader calls per second, by thread count, and the speed-up from one
// thread to all cores.
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "options/options.h"
#include "render/render.h"
#include "render/shader_library.h"
#include "scene/scene.h"

namespace preview {
namespace {

GlintworkFn shader() {
    static GlintworkFn loaded = load_shader_library(default_library_path());
    return loaded;
}

int all_cores() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

RenderSettings glossy_settings(int threads) {
    RenderSettings s;
    s.width = 240;
    s.height = 180;
    s.pixel_samples = 4;
    s.threads = threads;
    s.params = default_shader_params();
    s.params.spread = 15;
    s.params.anisotropy = 0.5f;
    return s;
}

void BM_Render(benchmark::State& state) {
    Scene scene;
    RenderSettings s = glossy_settings(static_cast<int>(state.range(0)));
    uint64_t rays = 0, calls = 0;
    for (auto _ : state) {
        RenderResult r = render(scene, shader(), s);
        rays += r.primary_rays;
        calls += r.shader_calls;
        benchmark::DoNotOptimize(r.image.rgb.data());
    }
    state.counters["primary_rays"] = benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["shader_calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render)->Arg(1)->Arg(all_cores())->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// Time with one thread over time with all cores, for the same image.
void BM_Scaling(benchmark::State& state) {
    Scene scene;
    RenderSettings one = glossy_settings(1), all = glossy_settings(all_cores());
    double single = 0, parallel = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        render(scene, shader(), one);
        auto t1 = std::chrono::steady_clock::now();
        render(scene, shader(), all);
        auto t2 = std::chrono::steady_clock::now();
        single += std::chrono::duration<double>(t1 - t0).count();
        parallel += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["cores"] = all_cores();
    state.counters["speedup"] = single / parallel;
}
BENCHMARK(BM_Scaling)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace preview

BENCHMARK_MAIN();
