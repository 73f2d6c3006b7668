#include "export/look_mapping.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "export/export_file.h"
#include "common/number_text.h"
#include "shader/rules.h"

namespace preview {

namespace {

constexpr double pi = 3.141592653589793;

// Subtracting the floor wraps negative turns too: -0.25 becomes 0.75. A tiny negative such as
// -1e-20 rounds to exactly 1.0 in the subtraction, hence the test that puts it back to 0.
float turn_fraction(double turns) {
    double fraction = turns - floor(turns);
    return static_cast<float>(fraction >= 1.0 ? 0.0 : fraction);
}

// The unpolarised reflectance of a dielectric of index `ior` at view
// cosine mu.
double dielectric_reflectance(double ior, double mu) {
    // Standard Surface's own, unpolarised; below 1 the index reflects all
    // beyond the critical angle.
    double sin_t_squared = (1.0 - mu * mu) / (ior * ior);
    if (!(sin_t_squared < 1.0)) return 1.0;
    double cos_t = sqrt(1.0 - sin_t_squared);
    double rs = (mu - ior * cos_t) / (mu + ior * cos_t);
    double rp = (cos_t - ior * mu) / (cos_t + ior * mu);
    return 0.5 * (rs * rs + rp * rp);
}

// The shader's factor and Standard Surface's Fresnel over the ball's view
// cosines: midpoints of equal steps, each weighted by its share of the
// ball's image (2 mu d mu for a sphere seen from afar).
constexpr int fresnel_cosines = 128;

struct FresnelCurve {
    double value[fresnel_cosines];
};

double cosine(int k) { return (k + 0.5) / fresnel_cosines; }
double share(int k) { return 2.0 * cosine(k) / fresnel_cosines; }

// The fit at r = (n - 1) / (n + 1), the square root of the reflectance at
// normal incidence: the best specular weight for that IOR (least squares,
// held to 0 to 1), and the error left.
struct FresnelTrial {
    double r, specular, error;
};

FresnelTrial try_fresnel(const FresnelCurve& target, double r) {
    double ior = (1.0 + r) / (1.0 - r);
    FresnelCurve f;
    double along = 0.0, norm = 0.0;
    for (int k = 0; k < fresnel_cosines; ++k) {
        f.value[k] = dielectric_reflectance(ior, cosine(k));
        along += share(k) * f.value[k] * target.value[k];
        norm += share(k) * f.value[k] * f.value[k];
    }
    double specular = norm > 0.0 ? std::max(0.0, std::min(1.0, along / norm)) : 1.0;
    double error = 0.0;
    for (int k = 0; k < fresnel_cosines; ++k) {
        double d = specular * f.value[k] - target.value[k];
        error += share(k) * d * d;
    }
    return {r, specular, error};
}

// How the export carries each parameter it knows: onto the lobes (no
// reason), or the reason it has no counterpart in either renderer. A
// parameter of the list missing here has none either: it is named, with
// its value, wherever it has an effect.
struct Carried {
    const char* name;
    const char* without;
};
const Carried carried[] = {
    {"spread", nullptr},
    {"samples", nullptr},
    {"glossy_depth", nullptr},
    {"tint", nullptr},
    {"use_fresnel", nullptr},
    {"ior", nullptr},
    {"fresnel_weight", nullptr},
    {"anisotropy", nullptr},
    {"rotation", nullptr},
    {"rotation_units", nullptr},
    {"saturation", "the reflection keeps its colour"},
    {"tilt", "the normal is not tilted"},
    {"tilt_amount", "the normal is not tilted"},
    {"tilt_scale", "the normal is not tilted"},
    {"falloff_start", "reflections do not fade into the environment with distance"},
    {"falloff_range", "reflections do not fade into the environment with distance"},
};

const Carried* find_carried(const char* name) {
    for (const Carried& c : carried)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

double field_number(const ShaderParams& params, const ShaderFlag& flag) {
    const char* field = reinterpret_cast<const char*>(&params) + flag.offset;
    if (flag.parameter->type == glintwork::ParameterType::scalar ||
        flag.parameter->type == glintwork::ParameterType::color) {
        float f;
        memcpy(&f, field, 4);
        return f;
    }
    int32_t i;
    memcpy(&i, field, 4);
    return i;
}

// The list's rule for when a parameter has an effect: "" always, "NAME"
// while that one is on, "NAME>0" or "NAME!=0".
bool has_effect(const ShaderParams& params, const glintwork::Parameter& parameter) {
    std::string rule = parameter.active_when;
    if (rule.empty()) return true;
    size_t at = rule.find_first_of("!>");
    const ShaderFlag* controlling = find_parameter(rule.substr(0, at));
    if (controlling == nullptr) return true;  // a rule this reading does not know: say too much, not too little
    double value = field_number(params, *controlling);
    return at != std::string::npos && rule[at] == '>' ? value > 0.0 : value != 0.0;
}

// The uncarried parameters with an effect, those of one reason in one phrase.
std::vector<std::string> uncarried(const ShaderParams& params) {
    std::vector<std::pair<std::string, std::string>> named;  // (reason, "name value, ...")
    for (const ShaderFlag& flag : shader_parameters()) {
        const Carried* c = find_carried(flag.name);
        if (c != nullptr && c->without == nullptr) continue;
        if (!parameter_changed(params, flag) || !has_effect(params, *flag.parameter)) continue;
        std::string reason = c != nullptr ? c->without : "the export does not carry it";
        std::string item = std::string(flag.name) + " " + parameter_value_text(params, flag);
        if (!named.empty() && named.back().first == reason) {
            named.back().second += ", " + item;
        } else {
            named.emplace_back(reason, item);
        }
    }
    std::vector<std::string> items;
    for (const auto& [reason, names] : named) items.push_back(names + " (" + reason + ")");
    return items;
}

}  // namespace

FresnelFit fit_fresnel(double ior, double weight) {
    FresnelCurve target;
    for (int k = 0; k < fresnel_cosines; ++k)
        target.value[k] = weight * dielectric_reflectance(ior, cosine(k)) + (1.0 - weight);
    // The error has two valleys, a dielectric's IOR at full weight and a
    // near-mirror's scaled down: a grid in r finds the deeper, a golden
    // section then its floor. Fixed counts: the same steps for every look.
    const double r_max = (fresnel_max_ior - 1.0) / (fresnel_max_ior + 1.0);
    const int steps = 96;
    FresnelTrial best = try_fresnel(target, 0.0);
    int best_step = 0;
    for (int i = 1; i <= steps; ++i) {
        FresnelTrial t = try_fresnel(target, r_max * i / steps);
        if (t.error < best.error) best = t, best_step = i;
    }
    // The shader's own index at full weight is an exact fit.
    double r_own = (ior - 1.0) / (ior + 1.0);
    if (r_own > 0.0 && r_own < r_max) {
        FresnelTrial t = try_fresnel(target, r_own);
        if (t.error < best.error) best = t;
    }
    double low = r_max * std::max(0, best_step - 1) / steps, high = r_max * std::min(steps, best_step + 1) / steps;
    const double golden = 0.6180339887498949;
    double a = high - golden * (high - low), b = low + golden * (high - low);
    FresnelTrial ta = try_fresnel(target, a), tb = try_fresnel(target, b);
    for (int i = 0; i < 48; ++i) {
        if (ta.error <= tb.error) {
            high = b, b = a, tb = ta;
            a = high - golden * (high - low);
            ta = try_fresnel(target, a);
        } else {
            low = a, a = b, ta = tb;
            b = low + golden * (high - low);
            tb = try_fresnel(target, b);
        }
    }
    FresnelTrial refined = ta.error <= tb.error ? ta : tb;
    if (refined.error < best.error) best = refined;
    return {static_cast<float>((1.0 + best.r) / (1.0 - best.r)), static_cast<float>(best.specular)};
}

bool exported_parameter(const char* name) {
    const Carried* c = find_carried(name);
    return c != nullptr && c->without == nullptr;
}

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
    // The lobe as the shader traces it at the camera's hit, depth 0.
    bool glossy = glintwork_rules::traces_glossy(p.spread, 0, static_cast<uint32_t>(p.glossy_depth));
    float spread = glossy ? p.spread : 0.0f;
    // Anisotropy and its turn act only on a glossy lobe; the fitted range
    // of anisotropy is -1 to 1.
    bool anisotropic = glossy && glintwork_rules::anisotropic(p.anisotropy);
    float anisotropy = anisotropic ? std::max(-1.0f, std::min(1.0f, p.anisotropy)) : 0.0f;
    float angle = anisotropic && glintwork_rules::turned(p.rotation)
                      ? glintwork_rules::turn_angle(p.rotation, glintwork_rules::rotation_divisor(p.rotation_units))
                      : 0.0f;
    double turns = angle / (2.0 * pi);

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
    for (int k = 0; k < 3; ++k) b.color[k] = black ? 0.0f : (&p.tint.r)[k];
    bool fresnel = p.use_fresnel == 1 && p.fresnel_weight != 0.0f && p.ior != 1.0f;
    b.fresnel = fresnel;
    b.ior = p.ior;
    b.weight = p.fresnel_weight;

    MappedLobe& m = look.materialx;
    m = b;
    m.distribution = "GGX";
    m.roughness = std::min(1.0f, interpolate(t.ggx_roughness, t.ggx_roughness_count, spread) * factor);
    // Standard Surface's colours are 0 to 1.
    bool clamped = false;
    for (float& c : m.color) {
        float held = std::max(0.0f, std::min(1.0f, c));
        clamped = clamped || held != c;
        c = held;
    }
    // Without the shader's Fresnel its factor is 1 at every angle.
    FresnelFit fit = fit_fresnel(p.ior, fresnel ? p.fresnel_weight : 0.0);
    m.fresnel = true;
    m.ior = fit.ior;
    m.weight = 1.0f;
    look.specular = fit.specular;

    look.blender_without_counterpart = uncarried(p);
    look.materialx_without_counterpart = look.blender_without_counterpart;
    if (clamped)
        look.materialx_without_counterpart.push_back(
            "tint " + parameter_value_text(p, *find_parameter("tint")) + " (clamped to Standard Surface's 0 to 1: " +
            value_text(m.color[0]) + "," + value_text(m.color[1]) + "," + value_text(m.color[2]) + ")");
    long long rays = static_cast<long long>(pixel_samples) * (glossy ? std::max(1, p.samples) : 1);
    look.cycles_samples = static_cast<int>(std::min(4096LL, std::max(64LL, rays)));
    return look;
}

std::string without_counterpart_text(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
}

std::string without_counterpart_note(const std::vector<std::string>& items, const char* renderer) {
    if (items.empty()) return "";
    return std::string("No counterpart in ") + renderer + ": " + without_counterpart_text(items) + ".";
}

}  // namespace preview
