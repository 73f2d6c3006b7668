// A renderer module for the fuzz target: exports the renderer functions
// under their mi_ names and forwards each to the answer the fuzz program
// scripts for the current input (fuzz_answer_<name>, exported by the
// program). Built once whole and once without each function (OMIT_<name>).
#include "host/renderer_functions.h"

#define FUZZ_ANSWER_DECLARE(slot, result, name, parameters, arguments) \
    extern "C" result fuzz_answer_##name parameters;
GLINTWORK_RENDERER_FUNCTIONS(FUZZ_ANSWER_DECLARE)
#undef FUZZ_ANSWER_DECLARE

#define FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef OMIT_mi_ray_falloff
FUZZ_EXPORT int mi_ray_falloff(ShadingState* state, double* start, double* stop) {
    return fuzz_answer_mi_ray_falloff(state, start, stop);
}
#endif
#ifndef OMIT_mi_trace_reflection
FUZZ_EXPORT int mi_trace_reflection(Color* result, ShadingState* state, Vector3* dir) {
    return fuzz_answer_mi_trace_reflection(result, state, dir);
}
#endif
#ifndef OMIT_mi_sample
FUZZ_EXPORT int mi_sample(double* sample, int* instance, ShadingState* state, unsigned dimension,
                          unsigned* n) {
    return fuzz_answer_mi_sample(sample, instance, state, dimension, n);
}
#endif
#ifndef OMIT_mi_phen_eval
FUZZ_EXPORT void* mi_phen_eval(ShadingState* state, void* param) {
    return fuzz_answer_mi_phen_eval(state, param);
}
#endif
#ifndef OMIT_mi_luminance
FUZZ_EXPORT float mi_luminance(ShadingState* state, Color* c) { return fuzz_answer_mi_luminance(state, c); }
#endif
#ifndef OMIT_mi_fresnel_reflection
FUZZ_EXPORT float mi_fresnel_reflection(ShadingState* state, float ior_in, float ior_out) {
    return fuzz_answer_mi_fresnel_reflection(state, ior_in, ior_out);
}
#endif
#ifndef OMIT_mi_reflection_dir
FUZZ_EXPORT void mi_reflection_dir(Vector3* dir, ShadingState* state) {
    fuzz_answer_mi_reflection_dir(dir, state);
}
#endif
#ifndef OMIT_mi_vector_transform
FUZZ_EXPORT void mi_vector_transform(Vector3* out, const Vector3* in, const float* m) {
    fuzz_answer_mi_vector_transform(out, in, m);
}
#endif
#ifndef OMIT_mi_matrix_rotate_axis
FUZZ_EXPORT void mi_matrix_rotate_axis(float* m, const Vector3* axis, float angle) {
    fuzz_answer_mi_matrix_rotate_axis(m, axis, angle);
}
#endif
