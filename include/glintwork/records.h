// The renderer's records as this library sees them: colours, vectors,
// matrices and the prefix of the shading state that the shader touches.
#ifndef GLINTWORK_RECORDS_H
#define GLINTWORK_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Color { float r, g, b, a; } Color;
typedef struct Vector3 { float x, y, z; } Vector3;

// Row vectors: out = in * M; the upper-left 3x3 transforms directions.
typedef float Matrix4[16];

// The current shader's function record; only the ghost offset is read.
typedef struct ShaderRecord { int32_t ghost_offset; } ShaderRecord;

// Only this prefix is fixed. The renderer's own fields follow it; the
// library never reads or writes past `shader`.
typedef struct ShadingState {
    int32_t             reflection_depth;
    Vector3             normal;
    const Vector3*      derivs;       // [0]: derivative along the first surface parameter; may be null
    const Vector3*      bump_x_list;  // [0] is read; may be null
    const ShaderRecord* shader;
} ShadingState;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(Color) == 16, "Color is four floats");
static_assert(sizeof(Vector3) == 12, "Vector3 is three floats");
static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen floats");
static_assert(offsetof(ShadingState, reflection_depth) == 0, "state layout");
static_assert(offsetof(ShadingState, normal) == 4, "state layout");
static_assert(offsetof(ShadingState, derivs) == 16, "state layout");
static_assert(offsetof(ShadingState, bump_x_list) == (sizeof(void*) == 8 ? 24 : 20), "state layout");
static_assert(offsetof(ShadingState, shader) == (sizeof(void*) == 8 ? 32 : 24), "state layout");
#endif

#endif
