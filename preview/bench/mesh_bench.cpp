// The preview on a generated model of about a million triangles (not a
// test): load time (the reader child, tangents and Embree's BVH), peak
// memory of the preview and of its reader child, and a render at the
// default size and samples on one thread and on all cores. A third
// argument names a model file to load instead of the knob (the knob as
// OBJ, or converted to GLB), which is left where it is.
#include <stdio.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "knob.h"
#include "options/options.h"
#include "render/render.h"
#include "render/shader_library.h"
#include "scene/mesh.h"
#include "scene/scene.h"

using namespace preview;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_mib(int who = RUSAGE_SELF) {
    struct rusage usage;
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    int segments = argc > 1 ? atoi(argv[1]) : 1000, rings = argc > 2 ? atoi(argv[2]) : 500;
    bool given = argc > 3;
    std::filesystem::path path =
        given ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path() / "glintwork-mesh-bench-knob.ply";
    if (!given && !write_knob(path.string(), segments, rings)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    GlintworkFn shader = load_shader_library(default_library_path());
    double before = peak_mib();
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<const MeshSurface> mesh = load_mesh(path.string(), MeshPlacement());
    double load = seconds_since(start);
    printf("model: %zu triangles, %zu vertices, %.1f MiB of %s\n", mesh->mesh.triangle_count(),
           mesh->mesh.positions.size(), static_cast<double>(std::filesystem::file_size(path)) / 1048576.0,
           given ? path.filename().c_str() : "binary PLY");
    printf("load: %.2f s; peak memory %.0f MiB (%.0f MiB before loading), the reader child's %.0f MiB\n", load,
           peak_mib(), before, peak_mib(RUSAGE_CHILDREN));
    Scene scene;
    scene.set_mesh(mesh);

    RenderSettings s;  // the tool's defaults: 480x360, 8 camera rays a pixel
    s.params = default_shader_params();
    s.params.spread = 15;
    s.params.anisotropy = 0.5f;
    unsigned cores = std::thread::hardware_concurrency();
    double single = 0;
    for (int threads : {1, static_cast<int>(cores == 0 ? 1 : cores)}) {
        s.threads = threads;
        start = std::chrono::steady_clock::now();
        RenderResult r = render(scene, shader, s);
        double t = seconds_since(start);
        if (threads == 1) single = t;
        printf("render, %2d threads: %.2f s, %.2f M camera rays/s, %.2f M shader calls/s, %.1fx one thread\n",
               threads, t, static_cast<double>(r.primary_rays) / t / 1e6,
               static_cast<double>(r.shader_calls) / t / 1e6, single / t);
    }
    printf("peak memory after rendering: %.0f MiB\n", peak_mib());
    if (!given) std::filesystem::remove(path);
    return 0;
}
