// Real implementations of the renderer functions the shader calls, apart
// from tracing, which needs a scene. Shared by the test modules and the
// preview renderer.
#ifndef GLINTWORK_STANDIN_RENDERER_CORE_H
#define GLINTWORK_STANDIN_RENDERER_CORE_H

#include "standin/standin_state.h"

namespace standin {

// The incoming ray mirrored about the state's normal, unit length.
void reflection_dir(Vector3* dir, ShadingState* state);

// Exchanges the state's falloff distances with *start and *stop, so that a
// second call with the same variables puts the earlier ones back.
int ray_falloff(ShadingState* state, double* start, double* stop);

// A low-discrepancy sequence: while *instance is below *n, writes pair
// number *instance ((i + 1/2) / n and the base-2 radical inverse of i, both
// shifted by a rotation taken from the state's seed), advances *instance and
// returns 1; returns 0 once *n pairs were delivered.
int sample(double* sample, int* instance, ShadingState* state, unsigned dimension, unsigned* n);

// The parameter's own address: the stand-in has no shader graphs.
void* phen_eval(ShadingState* state, void* param);

// 0.299 r + 0.587 g + 0.114 b.
float luminance(ShadingState* state, Color* c);

// The unpolarised dielectric Fresnel reflectance of the incoming ray at the
// state's normal, from a medium of ior_in into one of ior_out.
float fresnel_reflection(ShadingState* state, float ior_in, float ior_out);

// Right-handed rotation by angle (radians) about the normalised axis, in the
// row-vector convention (out = in * m); identity for a zero-length axis.
void matrix_rotate_axis(float* m, const Vector3* axis, float angle);

// out = in * m for a direction (upper-left 3x3); out may be in.
void vector_transform(Vector3* out, const Vector3* in, const float* m);

}  // namespace standin

#endif
