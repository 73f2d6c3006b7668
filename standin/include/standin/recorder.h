// The tests' recording renderer: every renderer function call is logged with
// its arguments by value, then answered by a hook. The hooks start as the
// real stand-in functions (tracing answers a fixed colour); a test replaces
// any of them to script the renderer's answers.
#ifndef GLINTWORK_STANDIN_RECORDER_H
#define GLINTWORK_STANDIN_RECORDER_H

#include <stddef.h>

#include "glintwork/renderer_functions.h"

#if defined(_WIN32)
#if defined(STANDIN_RECORDER_BUILD)
#define RECORDER_API extern "C" __declspec(dllexport)
#else
#define RECORDER_API extern "C" __declspec(dllimport)
#endif
#else
#define RECORDER_API extern "C" __attribute__((visibility("default")))
#endif

enum RecordedFunction {
#define GLINTWORK_RECORDED_ENUM(slot, result, name, parameters, arguments) recorded_##name,
    GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_RECORDED_ENUM)
#undef GLINTWORK_RECORDED_ENUM
};

struct RecordedCall {
    RecordedFunction function;
    ShadingState* state;
    Vector3 normal;         // the state's normal when the call was made
    void* param;            // mi_phen_eval: the parameter's address
    Vector3 vector;         // trace or transform direction, rotation axis
    float angle;            // mi_matrix_rotate_axis
    float ior_in, ior_out;  // mi_fresnel_reflection
    Color color;            // mi_luminance: the colour passed
    double start, stop;     // mi_ray_falloff: the distances passed in
    unsigned dimension, n;  // mi_sample: dimension and *n on entry
    int instance;           // mi_sample: *instance on entry
    Matrix4 matrix;         // mi_vector_transform
};

struct StandinHooks {
#define GLINTWORK_HOOK_FIELD(slot, result, name, parameters, arguments) result(*name) parameters;
    GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_HOOK_FIELD)
#undef GLINTWORK_HOOK_FIELD
};

// Empties the log, turns logging on, restores the default hooks and colour.
RECORDER_API void recorder_reset(void);
RECORDER_API StandinHooks* recorder_hooks(void);
RECORDER_API void recorder_set_logging(int on);
RECORDER_API size_t recorder_call_count(void);
RECORDER_API const RecordedCall* recorder_call(size_t index);
RECORDER_API const char* recorder_function_name(RecordedFunction function);

// The recorded renderer functions; the renderer modules export them under
// their mi_ names.
#define GLINTWORK_RECORDED_DECLARE(slot, result, name, parameters, arguments) \
    RECORDER_API result recorded_call_##name parameters;
GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_RECORDED_DECLARE)
#undef GLINTWORK_RECORDED_DECLARE

#endif
