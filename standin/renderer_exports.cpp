// A renderer module for the tests: exports the renderer functions under
// their mi_ names and forwards each to the recorder (recorded_call_<name>),
// or, built with FORWARD_TO_FUZZ_ANSWERS, to the fuzz program's scripted
// answers (fuzz_answer_<name>, exported by that program). Built once whole
// and once without each function (OMIT_<name>), to stand for a renderer
// that lacks it.
#if defined(FORWARD_TO_FUZZ_ANSWERS)
#include "host/renderer_functions.h"
#define FORWARD(name) fuzz_answer_##name
#define FUZZ_ANSWER_DECLARE(slot, result, name, parameters, arguments) \
    extern "C" result fuzz_answer_##name parameters;
GLINTWORK_RENDERER_FUNCTIONS(FUZZ_ANSWER_DECLARE)
#undef FUZZ_ANSWER_DECLARE
#else
#include "recorder.h"
#define FORWARD(name) recorded_call_##name
#endif

#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef OMIT_mi_ray_falloff
MODULE_EXPORT int mi_ray_falloff(ShadingState* state, double* start, double* stop) {
    return FORWARD(mi_ray_falloff)(state, start, stop);
}
#endif
#ifndef OMIT_mi_trace_reflection
MODULE_EXPORT int mi_trace_reflection(Color* result, ShadingState* state, Vector3* dir) {
    return FORWARD(mi_trace_reflection)(result, state, dir);
}
#endif
#ifndef OMIT_mi_sample
MODULE_EXPORT int mi_sample(double* sample, int* instance, ShadingState* state, unsigned dimension,
                            unsigned* n) {
    return FORWARD(mi_sample)(sample, instance, state, dimension, n);
}
#endif
#ifndef OMIT_mi_phen_eval
MODULE_EXPORT void* mi_phen_eval(ShadingState* state, void* param) {
    return FORWARD(mi_phen_eval)(state, param);
}
#endif
#ifndef OMIT_mi_luminance
MODULE_EXPORT float mi_luminance(ShadingState* state, Color* c) { return FORWARD(mi_luminance)(state, c); }
#endif
#ifndef OMIT_mi_fresnel_reflection
MODULE_EXPORT float mi_fresnel_reflection(ShadingState* state, float ior_in, float ior_out) {
    return FORWARD(mi_fresnel_reflection)(state, ior_in, ior_out);
}
#endif
#ifndef OMIT_mi_reflection_dir
MODULE_EXPORT void mi_reflection_dir(Vector3* dir, ShadingState* state) {
    FORWARD(mi_reflection_dir)(dir, state);
}
#endif
#ifndef OMIT_mi_vector_transform
MODULE_EXPORT void mi_vector_transform(Vector3* out, const Vector3* in, const float* m) {
    FORWARD(mi_vector_transform)(out, in, m);
}
#endif
#ifndef OMIT_mi_matrix_rotate_axis
MODULE_EXPORT void mi_matrix_rotate_axis(float* m, const Vector3* axis, float angle) {
    FORWARD(mi_matrix_rotate_axis)(m, axis, angle);
}
#endif
