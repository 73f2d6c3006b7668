/*
 * Translates shader parameters into two lobes, one for Blender and one for Standard Surface, by
 * looking them up in fitted_tables. map_look first reduces the parameters to an effective spread,
 * anisotropy and turn, zeroing those that have no effect; it fills the Blender lobe from these,
 * copies it, and replaces what differs for Standard Surface. One-dimensional curves go through
 * interpolate, the Fresnel fit through a two-dimensional grid. Parameters that cannot be carried
 * over are collected as phrases, which the two text functions join for notices and file comments.
 */
#include "export/look_mapping.h"

#include <math.h>

#include <algorithm>

#include "export/export_file.h"

namespace preview {

namespace {

// The shader's own divisors of rotation: degrees, or half-turns.
constexpr double degree_divisor = 57.29578;
constexpr double half_turn_divisor = 0.318301;
constexpr double pi = 3.141592653589793;

// Subtracting the floor wraps negative turns too: -0.25 becomes 0.75. A tiny negative such as
// -1e-20 rounds to exactly 1.0 in the subtraction, hence the test that puts it back to 0.
float turn_fraction(double turns) {
    double fraction = turns - floor(turns);
    return static_cast<float>(fraction >= 1.0 ? 0.0 : fraction);
}

// Bilinear in the grids, held at their ends.
float grid_lookup(const float* values, const float* xs, int nx, const float* ys, int ny, float x, float y) {
    // Finds the cell i and the position t within it. At or past the upper end it gives the last
    // cell with t = 1 rather than the last point, so that i + 1 is still a valid index.
    auto locate = [](const float* grid, int n, float v, int* i, float* t) {
        if (v <= grid[0] || n == 1) {
            *i = 0;
            *t = 0.0f;
            return;
        }
        if (v >= grid[n - 1]) {
            *i = n - 2;
            *t = 1.0f;
            return;
        }
        int k = 0;
        while (v > grid[k + 1]) ++k;
        *i = k;
        *t = (v - grid[k]) / (grid[k + 1] - grid[k]);
    };
    int i, j;
    float tx, ty;
    locate(xs, nx, x, &i, &tx);
    locate(ys, ny, y, &j, &ty);
    // The clamp matters for a grid with a single entry, where i is 0 and there is no next point.
    int i1 = std::min(i + 1, nx - 1), j1 = std::min(j + 1, ny - 1);
    // The values are stored with y running fastest, so a step in x skips ny entries.
    float top = values[i * ny + j] + (values[i * ny + j1] - values[i * ny + j]) * ty;
    float bottom = values[i1 * ny + j] + (values[i1 * ny + j1] - values[i1 * ny + j]) * ty;
    return top + (bottom - top) * tx;
}

}  // namespace

// Needs at least one point and strictly ascending x, or the division could be by zero. On the
// toon_size curve a spread of 20 lies halfway between 15 and 25 and gives 0.093.
float interpolate(const CurvePoint* points, int count, float x) {
    if (x <= points[0].x) return points[0].y;
    for (int i = 1; i < count; ++i) {
        if (x <= points[i].x) {
            float t = (x - points[i - 1].x) / (points[i].x - points[i - 1].x);
            return points[i - 1].y + (points[i].y - points[i - 1].y) * t;
        }
    }
    return points[count - 1].y;
}

MappedLook map_look(const ShaderParams& p, int pixel_samples) {
    const FittedTables& t = fitted_tables;
    MappedLook look;
    // Glossy only where the reflection depth is below glossy_depth (read
    // unsigned: negative is every depth); the camera's hit is depth 0.
    bool glossy = p.spread > 0.0f && p.glossy_depth != 0;
    float spread = glossy ? p.spread : 0.0f;
    // Anisotropy and its turn act only on a glossy lobe.
    float anisotropy = glossy ? std::max(-1.0f, std::min(1.0f, p.anisotropy)) : 0.0f;
    double divisor = p.rotation_units == 1 ? half_turn_divisor : degree_divisor;
    // Both units pass through radians: 90 degrees or 0.5 half-turns come to about 1.571, and
    // dividing by 2 pi gives 0.25 of a turn.
    double turns = anisotropy != 0.0f ? static_cast<double>(p.rotation) / divisor / (2.0 * pi) : 0.0;

    // Scales the microfacet roughness and is 1 without anisotropy. With spread 45 and anisotropy
    // 0.6, Blender's roughness is 0.4 * 0.9 = 0.36.
    float factor = interpolate(t.anisotropy_roughness, t.anisotropy_count, anisotropy);
    MappedLobe& b = look.blender;
    // The shader's lobe is a hard-edged cone: Cycles' toon glossy cone comes
    // closest, but has no anisotropy (and a mirror is no cone); at the
    // widest spreads the microfacet lobe's tail comes closer.
    if (anisotropy == 0.0f && spread > 0.0f && spread <= t.toon_max_spread) {
        b.distribution = "TOON";
        b.roughness = std::min(1.0f, interpolate(t.toon_size, t.toon_size_count, spread));
    } else {
        b.distribution = t.blender_distribution;
        b.roughness = std::min(1.0f, interpolate(t.blender_roughness, t.blender_roughness_count, spread) * factor);
    }
    b.anisotropy = anisotropy != 0.0f ? interpolate(t.anisotropy, t.anisotropy_count, anisotropy) : 0.0f;
    b.rotation = turn_fraction(t.rotation_sign * turns);
    // No glossy rays at all (samples 0) average to black.
    bool black = glossy && p.samples == 0;
    // Indexing from r relies on the tint's three components being adjacent floats in order.
    for (int k = 0; k < 3; ++k) b.color[k] = black ? 0.0f : (&p.tint.r)[k];
    bool fresnel = p.use_fresnel == 1 && p.fresnel_weight != 0.0f && p.ior != 1.0f;
    b.fresnel = fresnel;
    b.ior = p.ior;
    b.weight = p.fresnel_weight;

    MappedLobe& m = look.materialx;
    // Carries over colour, anisotropy and rotation, so it has to follow the last write to the
    // Blender lobe; a black lobe stays black in both.
    m = b;
    m.distribution = "GGX";
    m.roughness = std::min(1.0f, interpolate(t.ggx_roughness, t.ggx_roughness_count, spread) * factor);
    // Without the shader's Fresnel the factor is 1: weight 0 of the grid.
    float ior = fresnel ? p.ior : 1.0f, weight = fresnel ? p.fresnel_weight : 0.0f;
    m.fresnel = true;
    // Standard Surface gets one IOR and a specular weight in place of the blend. Without Fresnel
    // the lookup at ior 1, weight 0 gives IOR 100 and specular 1, close to a constant full
    // reflection.
    m.ior = grid_lookup(t.fitted_ior, t.fresnel_ior_grid, t.fresnel_ior_count, t.fresnel_weight_grid,
                        t.fresnel_weight_count, ior, weight);
    m.weight = 1.0f;
    look.specular = grid_lookup(t.fitted_specular, t.fresnel_ior_grid, t.fresnel_ior_count,
                                t.fresnel_weight_grid, t.fresnel_weight_count, ior, weight);

    if (p.saturation != 1.0f)
        look.without_counterpart.push_back("saturation " + float_text(p.saturation) +
                                           " (the reflection keeps its colour)");
    if (p.tilt != 0)
        look.without_counterpart.push_back("tilt (tilt_amount " + float_text(p.tilt_amount) + ", tilt_scale " +
                                           float_text(p.tilt_scale) + ": the normal is not tilted)");
    if (p.falloff_start > 0.0f)
        look.without_counterpart.push_back("falloff_start " + float_text(p.falloff_start) + " and falloff_range " +
                                           float_text(p.falloff_range) +
                                           " (reflections do not fade into the environment with distance)");
    // Each camera sample of a glossy look traces several rays, so Cycles gets the product: 16
    // pixel samples times 8 make 128. It is formed in 64 bits, then held between 64 and 4096.
    long long rays = static_cast<long long>(pixel_samples) * (glossy ? std::max(1, p.samples) : 1);
    look.cycles_samples = static_cast<int>(std::min(4096LL, std::max(64LL, rays)));
    return look;
}

std::string without_counterpart_text(const MappedLook& look) {
    std::string text;
    // Joined with semicolons because a phrase can contain commas itself, as the one for tilt does.
    for (const std::string& item : look.without_counterpart) text += (text.empty() ? "" : "; ") + item;
    return text;
}

std::string without_counterpart_note(const MappedLook& look, const char* renderer) {
    if (look.without_counterpart.empty()) return "";
    return std::string("No counterpart in ") + renderer + ": " + without_counterpart_text(look) + ".";
}

}  // namespace preview
