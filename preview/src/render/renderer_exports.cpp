// The renderer functions, exported from the program itself under their mi_
// names: the shader library binds them by name in the module this program
// hands to miSetModuleHandle. Tracing is the preview's; the rest is the
// stand-in renderer's.
#include <type_traits>

#include "glintwork/renderer_functions.h"
#include "render/render.h"
#include "standin/renderer_core.h"

#if defined(_WIN32)
#define RENDERER_EXPORT extern "C" __declspec(dllexport)
#else
#define RENDERER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

RENDERER_EXPORT int mi_ray_falloff(ShadingState* state, double* start, double* stop) {
    return standin::ray_falloff(state, start, stop);
}
RENDERER_EXPORT int mi_trace_reflection(Color* result, ShadingState* state, Vector3* dir) {
    return preview::trace_reflection(result, state, dir);
}
RENDERER_EXPORT int mi_sample(double* sample, int* instance, ShadingState* state,
                              unsigned dimension, unsigned* n) {
    return standin::sample(sample, instance, state, dimension, n);
}
RENDERER_EXPORT void* mi_phen_eval(ShadingState* state, void* param) {
    return standin::phen_eval(state, param);
}
RENDERER_EXPORT float mi_luminance(ShadingState* state, Color* c) {
    return standin::luminance(state, c);
}
RENDERER_EXPORT float mi_fresnel_reflection(ShadingState* state, float ior_in, float ior_out) {
    return standin::fresnel_reflection(state, ior_in, ior_out);
}
RENDERER_EXPORT void mi_reflection_dir(Vector3* dir, ShadingState* state) {
    standin::reflection_dir(dir, state);
}
RENDERER_EXPORT void mi_vector_transform(Vector3* out, const Vector3* in, const float* m) {
    standin::vector_transform(out, in, m);
}
RENDERER_EXPORT void mi_matrix_rotate_axis(float* m, const Vector3* axis, float angle) {
    standin::matrix_rotate_axis(m, axis, angle);
}

// Every renderer function of the list is exported above, with its signature.
#define GLINTWORK_CHECK_SIGNATURE(slot, result, name, parameters, arguments)  \
    static_assert(std::is_same<decltype(&::name), result(*) parameters>::value, \
                  #name " is exported with the renderer's signature");
GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_CHECK_SIGNATURE)
#undef GLINTWORK_CHECK_SIGNATURE
