// The recording renderer's log and hooks.
#include "standin/recorder.h"

#include <mutex>
#include <vector>

#include "standin/renderer_core.h"

namespace {

// Guards the log and the logging flag. The recorded_call functions read the hooks without it, so
// hooks have to be changed while no renderer call is running.
std::mutex log_mutex;
std::vector<RecordedCall> call_log;
bool logging = true;
// What the default trace hook answers.
const Color trace_color = {0.25f, 0.5f, 0.75f, 0.125f};

int default_trace(Color* result, ShadingState*, Vector3*) {
    *result = trace_color;
    return 1;
}

// Filled by position, so the order must be that of GLINTWORK_RENDERER_FUNCTIONS. The nine
// signatures all differ, so a misplaced entry does not compile.
const StandinHooks default_hooks = {
    standin::ray_falloff,      default_trace,           standin::sample,
    standin::phen_eval,        standin::luminance,      standin::fresnel_reflection,
    standin::reflection_dir,   standin::vector_transform, standin::matrix_rotate_axis,
};
StandinHooks hooks = default_hooks;

// Zeroes the whole record first, so fields that a function does not fill read as 0 in the log. The
// normal is copied because the state may hold another one by the time a test looks.
RecordedCall begin(RecordedFunction function, ShadingState* state) {
    RecordedCall call = {};
    call.function = function;
    call.state = state;
    if (state != nullptr) call.normal = state->normal;
    return call;
}

// The lock is released before the caller runs its hook. A hook may therefore call the recorder
// itself, which would deadlock on this non-recursive mutex if it were still held.
void record(const RecordedCall& call) {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (logging) call_log.push_back(call);
}

}  // namespace

// The hooks are overwritten in place, so a pointer got earlier from recorder_hooks stays valid but
// sees the defaults again.
RECORDER_API void recorder_reset(void) {
    std::lock_guard<std::mutex> lock(log_mutex);
    call_log.clear();
    logging = true;
    hooks = default_hooks;
}

RECORDER_API StandinHooks* recorder_hooks(void) { return &hooks; }

RECORDER_API void recorder_set_logging(int on) {
    std::lock_guard<std::mutex> lock(log_mutex);
    logging = on != 0;
}

RECORDER_API size_t recorder_call_count(void) {
    std::lock_guard<std::mutex> lock(log_mutex);
    return call_log.size();
}

// The pointer goes into the vector and is good only until the next logged call or reset, either of
// which may move or destroy the records. An index past the end gives null.
RECORDER_API const RecordedCall* recorder_call(size_t index) {
    std::lock_guard<std::mutex> lock(log_mutex);
    return index < call_log.size() ? &call_log[index] : nullptr;
}

// The table and the enum expand from the same list, so an enumerator is also its index here; the
// argument must be one of them.
RECORDER_API const char* recorder_function_name(RecordedFunction function) {
    static const char* const names[] = {
#define GLINTWORK_RECORDED_NAME(slot, result, name, parameters, arguments) #name,
        GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_RECORDED_NAME)
#undef GLINTWORK_RECORDED_NAME
    };
    return names[function];
}

RECORDER_API int recorded_call_mi_ray_falloff(ShadingState* state, double* start, double* stop) {
    RecordedCall call = begin(recorded_mi_ray_falloff, state);
    // Copied before the hook runs, because the default hook overwrites both variables with the
    // state's earlier distances.
    call.start = *start;
    call.stop = *stop;
    record(call);
    return hooks.mi_ray_falloff(state, start, stop);
}

RECORDER_API int recorded_call_mi_trace_reflection(Color* result, ShadingState* state, Vector3* dir) {
    RecordedCall call = begin(recorded_mi_trace_reflection, state);
    call.vector = *dir;
    record(call);
    return hooks.mi_trace_reflection(result, state, dir);
}

RECORDER_API int recorded_call_mi_sample(double* sample, int* instance, ShadingState* state,
                                         unsigned dimension, unsigned* n) {
    RecordedCall call = begin(recorded_mi_sample, state);
    call.dimension = dimension;
    call.n = *n;
    // The value on entry: the default hook advances it. With *n at 2 the log shows 0, 1 and then 2
    // for the call that ends the loop.
    call.instance = *instance;
    record(call);
    return hooks.mi_sample(sample, instance, state, dimension, n);
}

RECORDER_API void* recorded_call_mi_phen_eval(ShadingState* state, void* param) {
    RecordedCall call = begin(recorded_mi_phen_eval, state);
    call.param = param;
    record(call);
    return hooks.mi_phen_eval(state, param);
}

RECORDER_API float recorded_call_mi_luminance(ShadingState* state, Color* c) {
    RecordedCall call = begin(recorded_mi_luminance, state);
    call.color = *c;
    record(call);
    return hooks.mi_luminance(state, c);
}

RECORDER_API float recorded_call_mi_fresnel_reflection(ShadingState* state, float ior_in, float ior_out) {
    RecordedCall call = begin(recorded_mi_fresnel_reflection, state);
    call.ior_in = ior_in;
    call.ior_out = ior_out;
    record(call);
    return hooks.mi_fresnel_reflection(state, ior_in, ior_out);
}

RECORDER_API void recorded_call_mi_reflection_dir(Vector3* dir, ShadingState* state) {
    record(begin(recorded_mi_reflection_dir, state));
    hooks.mi_reflection_dir(dir, state);
}

RECORDER_API void recorded_call_mi_vector_transform(Vector3* out, const Vector3* in, const float* m) {
    // This function receives no state, so the record keeps a null state and a zero normal.
    RecordedCall call = begin(recorded_mi_vector_transform, nullptr);
    call.vector = *in;
    for (int k = 0; k < 16; ++k) call.matrix[k] = m[k];
    record(call);
    hooks.mi_vector_transform(out, in, m);
}

RECORDER_API void recorded_call_mi_matrix_rotate_axis(float* m, const Vector3* axis, float angle) {
    RecordedCall call = begin(recorded_mi_matrix_rotate_axis, nullptr);
    call.vector = *axis;
    call.angle = angle;
    record(call);
    hooks.mi_matrix_rotate_axis(m, axis, angle);
}
