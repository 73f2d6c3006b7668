// A look as today's renderers can hold it: the shader's parameters mapped
// onto one microfacet lobe, for Blender's Cycles and for Standard Surface,
// through the curves fitted against the preview's own renders
// (scripts/fit-export-mapping makes them again) and, for Standard Surface's
// Fresnel, a fit solved per look; and what has no counterpart there.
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
    // One GGX lobe and the Fresnel of one IOR, with `specular` as its
    // weight; its colour within Standard Surface's 0 to 1.
    MappedLobe materialx;
    float specular;  // Standard Surface's specular weight, 0 to 1
    // What has no counterpart in Cycles and in Standard Surface, as "name
    // value (why)" phrases: every parameter of the list that the export
    // does not carry and that has an effect, and what the target had to
    // change.
    std::vector<std::string> blender_without_counterpart;
    std::vector<std::string> materialx_without_counterpart;
    // Camera samples for Cycles to reach the preview's noise or better.
    int cycles_samples;
};

MappedLook map_look(const ShaderParams& params, int pixel_samples);

// Whether the export carries the parameter (by its name in the list) onto
// the lobes; any other is named where it has an effect.
bool exported_parameter(const char* name);

// Standard Surface's one IOR (1 to fresnel_max_ior) and specular weight (0
// to 1) whose specular * F(IOR) comes closest to the shader's factor
// fresnel_weight * F(ior) + (1 - fresnel_weight), in least squares over the
// ball's view angles. Solved for each look: points fitted on a grid and
// interpolated fall between unlike fits (a near-mirror's IOR and a
// dielectric's) and miss both. Where those two fit equally well (a part of
// the weight near a half) it passes from the one to the other: the error
// left is continuous across the looks, the IOR and weight are not.
struct FresnelFit {
    float ior;
    float specular;
};
constexpr double fresnel_max_ior = 100.0;
FresnelFit fit_fresnel(double ior, double fresnel_weight);

// The phrase for the notice line and the exported files' comments.
std::string without_counterpart_text(const std::vector<std::string>& items);
// The files' comment on it: "No counterpart in RENDERER: ...", or "" when
// there is nothing to name.
std::string without_counterpart_note(const std::vector<std::string>& items, const char* renderer);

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
};
extern const FittedTables fitted_tables;

// Linear between the points (x ascending), held at the ends.
float interpolate(const CurvePoint* points, int count, float x);

}  // namespace preview

#endif
