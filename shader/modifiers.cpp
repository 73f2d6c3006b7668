// Normal tilt, ray falloff, saturation and Fresnel factor.
#include "modifiers.h"

#include "binding/stubs.h"
#include "host/state_access.h"
#include "param_eval.h"
#include "vector_math.h"

Vector3 tilt_normal(ShadingState* state, ShaderParams* params) {
    Vector3 saved_normal = state_access::normal(state);
    // Both parameters are evaluated before the state changes, so any evaluation they trigger still
    // sees the untilted normal. A normal of (0, 0, 1) with amount 0.5 and scale 2 becomes about
    // (0, 0.707, 0.707).
    float tilt_amount = eval_param(state, &params->tilt_amount);
    float tilt_scale = eval_param(state, &params->tilt_scale);
    Vector3 tilted = saved_normal;
    tilted.y = tilt_amount * tilt_scale + tilted.y;
    normalize(&tilted);
    state_access::set_normal(state, tilted);
    return saved_normal;
}

void restore_normal(ShadingState* state, Vector3 saved_normal) {
    state_access::set_normal(state, saved_normal);
}

FalloffDistances falloff_on(ShadingState* state, ShaderParams* params, float falloff_start) {
    FalloffDistances distances;
    distances.start = falloff_start;
    float falloff_range = eval_param(state, &params->falloff_range);
    // The range is a length added to the start, so start 10 and range 5 stop at 15.
    distances.stop = static_cast<double>(falloff_range) + distances.start;
    stub::mi_ray_falloff(state, &distances.start, &distances.stop);
    return distances;
}

void falloff_off(ShadingState* state, FalloffDistances* previous) {
    stub::mi_ray_falloff(state, &previous->start, &previous->stop);
}

void apply_saturation(Color* result, ShadingState* state, float saturation) {
    // Compared by bits: exactly 1.0 skips the luminance call altogether.
    if (same_bits(saturation, 1.0f)) return;
    // Taken before any channel is overwritten, since all three blend with the same value.
    // Saturation 0 gives plain grey; 2 makes keep -1 and pushes the channels away from grey. Alpha
    // is left alone.
    float luminance = stub::mi_luminance(state, result);
    float keep = 1.0f - saturation;
    result->r = saturation * result->r + keep * luminance;
    result->g = saturation * result->g + keep * luminance;
    result->b = saturation * result->b + keep * luminance;
}

float fresnel_factor(ShadingState* state, ShaderParams* params) {
    if (eval_param(state, &params->use_fresnel) != 1) return 1.0f;
    float weight = eval_param(state, &params->fresnel_weight);
    // A zero or NaN weight ends here, before ior is evaluated.
    if (is_zero(weight)) return 1.0f;
    float ior = eval_param(state, &params->ior);
    if (same_bits(ior, 1.0f)) return 1.0f;
    float reflectance = stub::mi_fresnel_reflection(state, 1.0f, ior);
    // Blends between 1 and the reflectance: reflectance 0.04 at weight 0.5 gives 0.52, and weight
    // 1 gives the reflectance itself.
    return reflectance * weight + (1.0f - weight);
}
