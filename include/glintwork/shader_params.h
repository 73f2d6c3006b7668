// The parameter record the renderer builds from the shader's declaration
// (glintwork.mi) and passes to every call: sixteen fields, fifteen of 32 bits
// and a colour of four floats, 76 bytes.
#ifndef GLINTWORK_SHADER_PARAMS_H
#define GLINTWORK_SHADER_PARAMS_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShaderParams {
    float   spread;          // lobe width in degrees; above 0 selects glossy sampling
    int32_t samples;         // glossy rays, read as unsigned
    int32_t glossy_depth;    // glossy only below this reflection depth, compared as unsigned
    float   falloff_start;   // above 0 switches the ray falloff on
    float   falloff_range;   // length of the falloff band beyond falloff_start
    Color   tint;            // multiplies r, g, b; its a is unused
    float   saturation;      // 1 keeps the colour, 0 turns it to its luminance
    int32_t use_fresnel;     // Fresnel weighting only when exactly 1
    float   ior;             // refraction index behind the surface
    float   fresnel_weight;  // share of the Fresnel factor in the final weight
    int32_t tilt;            // non-zero tilts the normal
    float   tilt_amount;
    float   tilt_scale;
    float   anisotropy;      // correction along the surface tangent; 0 is off
    float   rotation;        // turn of the lobe about the mirror direction
    int32_t rotation_units;  // 1: half-turns; anything else: degrees
} ShaderParams;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(ShaderParams) == 76, "ShaderParams is 76 bytes");
static_assert(offsetof(ShaderParams, spread) == 0, "ShaderParams layout");
static_assert(offsetof(ShaderParams, samples) == 4, "ShaderParams layout");
static_assert(offsetof(ShaderParams, glossy_depth) == 8, "ShaderParams layout");
static_assert(offsetof(ShaderParams, falloff_start) == 12, "ShaderParams layout");
static_assert(offsetof(ShaderParams, falloff_range) == 16, "ShaderParams layout");
static_assert(offsetof(ShaderParams, tint) == 20, "ShaderParams layout");
static_assert(offsetof(ShaderParams, saturation) == 36, "ShaderParams layout");
static_assert(offsetof(ShaderParams, use_fresnel) == 40, "ShaderParams layout");
static_assert(offsetof(ShaderParams, ior) == 44, "ShaderParams layout");
static_assert(offsetof(ShaderParams, fresnel_weight) == 48, "ShaderParams layout");
static_assert(offsetof(ShaderParams, tilt) == 52, "ShaderParams layout");
static_assert(offsetof(ShaderParams, tilt_amount) == 56, "ShaderParams layout");
static_assert(offsetof(ShaderParams, tilt_scale) == 60, "ShaderParams layout");
static_assert(offsetof(ShaderParams, anisotropy) == 64, "ShaderParams layout");
static_assert(offsetof(ShaderParams, rotation) == 68, "ShaderParams layout");
static_assert(offsetof(ShaderParams, rotation_units) == 72, "ShaderParams layout");
#endif

#endif
