// A look as today's renderers can hold it: the shader's parameters mapped
// onto one microfacet lobe, for Blender's Cycles and for Standard Surface,
// through the curves fitted against the preview's own renders
// (scripts/fit-export-mapping makes them again), and what has no
// counterpart there.
#ifndef GLINTWORK_PREVIEW_LOOK_MAPPING_H
#define GLINTWORK_PREVIEW_LOOK_MAPPING_H

#include <string>
#include <vector>

#include "glintwork/shader_params.h"

namespace preview {

struct MappedLobe {
    // Cycles' name for it: "TOON" (its glossy cone), "BECKMANN", "GGX",
    // "MULTI_GGX".
    const char* distribution;
    float roughness;  // 0 to 1, as both renderers take it (alpha = roughness^2); the toon cone's size
    // Cycles' anisotropy, -1 to 1 (negative widens the lobe along the
    // tangent, positive across it); Standard Surface, never negative,
    // takes the positive sign as the axis turned a quarter turn.
    float anisotropy;
    float rotation;        // of the tangent about the normal, a fraction of a full turn in [0, 1)
    float color[3];        // the lobe's colour: the tint (black when nothing is reflected)
    bool fresnel;          // weighted by a dielectric Fresnel factor at the view angle
    float ior;             // its index
    float weight;          // blend: weight * F + (1 - weight)
};

struct MappedLook {
    // Any Cycles node network: the toon glossy cone (without anisotropy) or
    // the fitted anisotropic lobe, with the shader's own Fresnel blend.
    MappedLobe blender;
    MappedLobe materialx;  // one GGX lobe and the Fresnel of one IOR, with `specular` as its weight
    float specular;        // Standard Surface's specular weight
    // The parameters with no counterpart in either, as "name value" phrases.
    std::vector<std::string> without_counterpart;
    // Camera samples for Cycles to reach the preview's noise or better.
    int cycles_samples;
};

MappedLook map_look(const ShaderParams& params, int pixel_samples);

// The phrase for the notice line and the exported files' comments.
std::string without_counterpart_text(const MappedLook& look);
// The files' comment on it: "No counterpart in RENDERER: ...", or "" for a
// look that has every counterpart.
std::string without_counterpart_note(const MappedLook& look, const char* renderer);

// The fitted curves (mapping_tables.cpp, written by scripts/fit-export-mapping).
struct CurvePoint {
    float x, y;
};
struct FittedTables {
    const CurvePoint* toon_size;  // spread in degrees -> the toon cone's size (a fraction of 90 degrees)
    int toon_size_count;
    float toon_max_spread;  // beyond it the microfacet lobe comes closer
    // The anisotropic lobe's distribution and its roughness per spread.
    const char* blender_distribution;
    const CurvePoint* blender_roughness;
    int blender_roughness_count;
    const CurvePoint* ggx_roughness;      // spread -> Standard Surface's roughness
    int ggx_roughness_count;
    // Glintwork's anisotropy (-1 to 1) -> Blender's, and the factor on
    // the roughness beside it.
    const CurvePoint* anisotropy;
    const CurvePoint* anisotropy_roughness;
    int anisotropy_count;
    float rotation_sign;  // Blender's turn has this sign for a positive Glintwork rotation
    // Standard Surface's one IOR and specular weight for the shader's
    // weight * F(ior) + (1 - weight), over a grid of ior and weight.
    const float* fresnel_ior_grid;
    int fresnel_ior_count;
    const float* fresnel_weight_grid;
    int fresnel_weight_count;
    const float* fitted_ior;       // [ior][weight]
    const float* fitted_specular;  // [ior][weight]
};
extern const FittedTables fitted_tables;

// Linear between the points (x ascending), held at the ends.
float interpolate(const CurvePoint* points, int count, float x);

}  // namespace preview

#endif
