// A renderer that costs nothing: each function answers at once with a fixed
// value, so a benchmark of the shader measures the shader alone. It writes
// nothing but its out arguments, which keeps thread scaling honest.
#include "glintwork/renderer_functions.h"

#define NULL_EXPORT extern "C" __attribute__((visibility("default")))

NULL_EXPORT int mi_ray_falloff(ShadingState*, double* start, double* stop) {
    *start = 0.0;
    *stop = 0.0;
    return 1;
}

NULL_EXPORT int mi_trace_reflection(Color* result, ShadingState*, Vector3*) {
    *result = {0.25f, 0.5f, 0.75f, 0.125f};
    return 1;
}

// Honours the count, as the shader's loop relies on.
NULL_EXPORT int mi_sample(double* sample, int* instance, ShadingState*, unsigned, unsigned* n) {
    if (static_cast<unsigned>(*instance) >= *n) return 0;
    sample[0] = 0.3125;
    sample[1] = 0.6875;
    ++*instance;
    return 1;
}

NULL_EXPORT void* mi_phen_eval(ShadingState*, void* param) { return param; }

NULL_EXPORT float mi_luminance(ShadingState*, Color*) { return 0.5f; }

NULL_EXPORT float mi_fresnel_reflection(ShadingState*, float, float) { return 0.04f; }

NULL_EXPORT void mi_reflection_dir(Vector3* dir, ShadingState*) { *dir = {0.70710677f, 0.0f, 0.70710677f}; }

NULL_EXPORT void mi_vector_transform(Vector3* out, const Vector3* in, const float*) { *out = *in; }

NULL_EXPORT void mi_matrix_rotate_axis(float* m, const Vector3*, float) {
    for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}
