// The library's three exports: the shader, its version query and the
// renderer's hand-over of its module. Glintwork reads as its fixed sequence
// of steps; each parameter is read once, at its step, and not at all when
// the step does not run.
#include "glintwork/glintwork.h"

#include "binding/entry_slots.h"
#include "binding/stubs.h"
#include "glintwork/export.h"
#include "glintwork/version.h"
#include "glossy.h"
#include "host/state_access.h"
#include "modifiers.h"
#include "param_eval.h"
#include "rules.h"

GLINTWORK_EXPORT int Glintwork_version(void) { return GLINTWORK_VERSION; }

GLINTWORK_EXPORT int miSetModuleHandle(void* module) {
    binding::set_host_module(module);
    return 0;
}

GLINTWORK_EXPORT int Glintwork(Color* result, ShadingState* state, ShaderParams* params) {
    // 1. Per-call values.
    float rotation_divisor = glintwork_rules::degree_divisor;  // rotation in degrees

    // 2. The parameters every call needs.
    float spread = eval_param(state, &params->spread);
    Color tint = eval_param(state, &params->tint);
    unsigned glossy_depth = static_cast<unsigned>(eval_param(state, &params->glossy_depth));
    float falloff_start = eval_param(state, &params->falloff_start);
    float saturation = eval_param(state, &params->saturation);
    int32_t tilt = eval_param(state, &params->tilt);

    // 3. Normal tilt.
    Vector3 saved_normal = {0.0f, 0.0f, 0.0f};
    if (tilt != 0) saved_normal = tilt_normal(state, params);

    // 4. Mirror direction, about the normal as it now stands.
    Vector3 mirror = {0.0f, 0.0f, 0.0f};
    stub::mi_reflection_dir(&mirror, state);

    // 5. Falloff on.
    bool falloff = falloff_start > 0.0f;
    FalloffDistances previous_falloff = {0.0, 0.0};
    if (falloff) previous_falloff = falloff_on(state, params, falloff_start);

    // 6. Glossy or mirror reflection.
    unsigned depth = static_cast<unsigned>(state_access::reflection_depth(state));
    if (glintwork_rules::traces_glossy(spread, depth, glossy_depth)) {
        glossy_reflection(result, state, params, mirror, spread, rotation_divisor);
    } else {
        *result = {0.0f, 0.0f, 0.0f, 0.0f};  // defined even if the renderer cannot trace
        stub::mi_trace_reflection(result, state, &mirror);
    }

    // 7. Saturation.
    apply_saturation(result, state, saturation);

    // 8. Fresnel factor.
    float fresnel = fresnel_factor(state, params);

    // 9. Tint and opacity.
    result->r = tint.r * result->r * fresnel;
    result->g = tint.g * result->g * fresnel;
    result->b = tint.b * result->b * fresnel;
    result->a = 1.0f;

    // 10. Falloff off.
    if (falloff) falloff_off(state, &previous_falloff);

    // 11. Normal restore.
    if (tilt != 0) restore_normal(state, saved_normal);

    // 12.
    return 1;
}
