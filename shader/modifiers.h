// What changes the rays the shader traces and how their colour is weighted:
// the normal tilt, the ray falloff, saturation and the Fresnel factor.
#ifndef GLINTWORK_SHADER_MODIFIERS_H
#define GLINTWORK_SHADER_MODIFIERS_H

#include "glintwork/shader_params.h"

// The falloff distances exchanged with the renderer: after falloff_on they
// hold the renderer's previous distances, which falloff_off puts back.
struct FalloffDistances {
    double start;
    double stop;
};

// Saves the state's normal, tilts its y by tilt_amount * tilt_scale and
// renormalises it in the state.
Vector3 tilt_normal(ShadingState* state, ShaderParams* params);
void restore_normal(ShadingState* state, Vector3 saved_normal);

FalloffDistances falloff_on(ShadingState* state, ShaderParams* params, float falloff_start);
void falloff_off(ShadingState* state, FalloffDistances* previous);

// Pulls r, g, b towards (or away from) the colour's luminance.
void apply_saturation(Color* result, ShadingState* state, float saturation);

// 1.0 unless Fresnel weighting is on; evaluates use_fresnel, fresnel_weight
// and ior only as far as each is needed.
float fresnel_factor(ShadingState* state, ShaderParams* params);

#endif
