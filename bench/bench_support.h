// What the benchmark programs share: the shader library and the null
// renderer loaded as the renderer loads them, the surfaces for each path,
// and the straight baseline that does the shader's work without stubs or
// parameter evaluation.
#ifndef GLINTWORK_BENCH_SUPPORT_H
#define GLINTWORK_BENCH_SUPPORT_H

#include "glintwork/renderer_functions.h"
#include "glintwork/glintwork.h"

namespace bench {

// The null renderer's entry points, found once with dlsym: the baseline
// calls these directly.
struct DirectRenderer {
#define GLINTWORK_DIRECT_FIELD(slot, result, name, parameters, arguments) result(*name) parameters;
    GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_DIRECT_FIELD)
#undef GLINTWORK_DIRECT_FIELD
};

struct Library {
    void* null_module;
    GlintworkFn glintwork;
    MiSetModuleHandleFn set_module_handle;
    DirectRenderer direct;
};

// Loads glintwork and null_renderer from the program's directory, hands the
// null module to the library and binds every slot with one call per path.
// Exits the program when anything is missing.
const Library& library();

enum class Path { mirror, modifiers, glossy, anisotropic };
const char* path_name(Path path);

// One surface sample; its own cache lines, so threads never share one.
struct alignas(64) Surface {
    ShadingState state;
    ShaderRecord record;
    Vector3 derivative;
    Vector3 bump_x;
    ShaderParams params;
};

// mirror: the defaults. modifiers: mirror with tilt, falloff, saturation
// and Fresnel on. glossy: spread 20 with `samples` rays. anisotropic: glossy
// with anisotropy and a turned lobe.
void make_surface(Surface* surface, Path path, unsigned samples);

int baseline_glintwork(const DirectRenderer& renderer, Color* result, ShadingState* state,
                       const ShaderParams* params);

// Exits the program unless the library and the baseline give bit-identical
// results on every path: the ratios compare the same work or nothing.
void check_baseline_matches();

}  // namespace bench

#endif
