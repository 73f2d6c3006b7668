// The nine renderer functions the shader calls, in one list: slot number,
// name, result type, parameter list and argument list. The binding layer
// builds its stubs and name table from this list alone, so a slot can never
// be paired with the wrong name or signature.
#ifndef GLINTWORK_RENDERER_FUNCTIONS_H
#define GLINTWORK_RENDERER_FUNCTIONS_H

#include "records.h"

// X(slot, result, name, (parameters), (arguments))
#define GLINTWORK_RENDERER_FUNCTIONS(X)                                                          \
    X(57, int, mi_ray_falloff, (ShadingState * state, double* start, double* stop),              \
      (state, start, stop))                                                                      \
    X(68, int, mi_trace_reflection, (Color * result, ShadingState * state, Vector3 * dir),       \
      (result, state, dir))                                                                      \
    X(76, int, mi_sample,                                                                        \
      (double* sample, int* instance, ShadingState* state, unsigned dimension, unsigned* n),     \
      (sample, instance, state, dimension, n))                                                   \
    X(91, void*, mi_phen_eval, (ShadingState * state, void* param), (state, param))              \
    X(145, float, mi_luminance, (ShadingState * state, Color * c), (state, c))                   \
    X(148, float, mi_fresnel_reflection, (ShadingState * state, float ior_in, float ior_out),    \
      (state, ior_in, ior_out))                                                                  \
    X(160, void, mi_reflection_dir, (Vector3 * dir, ShadingState * state), (dir, state))         \
    X(237, void, mi_vector_transform, (Vector3 * out, const Vector3* in, const float* m),        \
      (out, in, m))                                                                              \
    X(240, void, mi_matrix_rotate_axis, (float* m, const Vector3* axis, float angle),            \
      (m, axis, angle))

#endif
