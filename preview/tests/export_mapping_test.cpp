// The MaterialX export's reflectance against the shader's, for looks drawn
// across every parameter's range: Standard Surface's specular * colour *
// F(specular_IOR) at each view angle against the shader's tint times its
// Fresnel factor, not only at the looks a table was fitted at.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>

#include "export/look_mapping.h"
#include "options/options.h"
#include "standin/renderer_core.h"

namespace {

using namespace preview;

// Set GLINTWORK_EXPORT_SEED to replay another draw.
uint64_t draw_seed() {
    const char* text = getenv("GLINTWORK_EXPORT_SEED");
    return text != nullptr && *text != '\0' ? strtoull(text, nullptr, 10) : 20270101u;
}

// Uniform in [0, 1) from the generator's bits alone, the same on every platform.
double uniform(std::mt19937_64& generator) { return static_cast<double>(generator() >> 11) * 0x1p-53; }

// A value of the parameter: mostly across its slider's span, else out to
// its hard bounds, or fifty spans beyond the slider where it has none.
double draw_number(std::mt19937_64& g, const glintwork::Parameter& p, double fallback_low, double fallback_high) {
    double low = p.soft_min.set ? p.soft_min.value : p.min.set ? p.min.value : fallback_low;
    double high = p.soft_max.set ? p.soft_max.value : p.max.set ? p.max.value : fallback_high;
    double span = high - low;
    double u = uniform(g);
    if (u < 0.8) return low + span * uniform(g);
    if (u < 0.9) return p.min.set ? p.min.value + (low - p.min.value) * uniform(g) : low - 50.0 * span * uniform(g);
    return p.max.set ? high + (p.max.value - high) * uniform(g) : high + 50.0 * span * uniform(g);
}

ShaderParams draw_look(std::mt19937_64& g) {
    ShaderParams params = default_shader_params();
    for (const ShaderFlag& flag : shader_parameters()) {
        const glintwork::Parameter& p = *flag.parameter;
        char* field = reinterpret_cast<char*>(&params) + flag.offset;
        if (p.type == glintwork::ParameterType::scalar) {
            float v = static_cast<float>(draw_number(g, p, 0.0, 1.0));
            memcpy(field, &v, 4);
        } else if (p.type == glintwork::ParameterType::color) {
            // Mostly 0 to 1, else beyond it on either side.
            for (int k = 0; k < 3; ++k) {
                float v = static_cast<float>(uniform(g) < 0.8 ? uniform(g) : -1.0 + 4.0 * uniform(g));
                memcpy(field + 4 * k, &v, 4);
            }
        } else {
            // Integers over their hard bounds, or their slider's and one below
            // it (a negative glossy_depth: every depth).
            bool boolean = p.type == glintwork::ParameterType::boolean;
            double low = boolean ? 0 : p.min.set ? p.min.value : p.soft_min.value - 1;
            double high = boolean ? 1 : p.max.set ? p.max.value : p.soft_max.value;
            int32_t v = static_cast<int32_t>(low + floor((high - low + 1) * uniform(g)));
            memcpy(field, &v, 4);
        }
    }
    // A third each of the shader's full Fresnel, a part of it, none.
    double u = uniform(g);
    params.use_fresnel = u < 2.0 / 3.0 ? 1 : 0;
    if (u < 1.0 / 3.0) params.fresnel_weight = 1.0f;
    return params;
}

// The ball's view cosines, midpoints of equal steps weighted by their share
// of its image (2 mu).
constexpr int cosines = 200;
double cosine(int k) { return (k + 0.5) / cosines; }
double share(int k) { return 2.0 * cosine(k) / cosines; }

// The renderer's Fresnel reflection, which the shader weights by, at view
// cosine mu; the same dielectric's is Standard Surface's.
float renderer_fresnel(float ior, double mu) {
    StandinState state = {};
    state.prefix.normal = {0.0f, 0.0f, 1.0f};
    state.ray_direction = {static_cast<float>(sqrt(1.0 - mu * mu)), 0.0f, static_cast<float>(-mu)};
    return standin::fresnel_reflection(&state.prefix, 1.0f, ior);
}

// The shader's weight of what it reflects, per colour channel, with its
// tint held to Standard Surface's 0 to 1: its Fresnel factor only when
// use_fresnel is exactly 1, the weight not 0 and the index not 1; black
// where a glossy lobe traces no rays.
struct Reflectance {
    double value[3][cosines];
};

Reflectance shader_reflectance(const ShaderParams& p) {
    Reflectance r;
    bool glossy = p.spread > 0.0f && p.glossy_depth != 0;
    bool black = glossy && p.samples == 0;
    bool fresnel = p.use_fresnel == 1 && p.fresnel_weight != 0.0f && p.ior != 1.0f;
    for (int k = 0; k < cosines; ++k) {
        double factor = fresnel ? renderer_fresnel(p.ior, cosine(k)) * p.fresnel_weight + (1.0f - p.fresnel_weight)
                                : 1.0;
        for (int c = 0; c < 3; ++c) {
            double tint = std::max(0.0f, std::min(1.0f, (&p.tint.r)[c]));
            r.value[c][k] = black ? 0.0 : tint * factor;
        }
    }
    return r;
}

Reflectance lobe_reflectance(const float colour[3], double specular, float ior) {
    Reflectance r;
    for (int k = 0; k < cosines; ++k)
        for (int c = 0; c < 3; ++c) r.value[c][k] = colour[c] * specular * renderer_fresnel(ior, cosine(k));
    return r;
}

// The root mean square difference over the ball, its worst channel.
double distance(const Reflectance& a, const Reflectance& b) {
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int k = 0; k < cosines; ++k) {
            double d = a.value[c][k] - b.value[c][k];
            sum += share(k) * d * d;
        }
        worst = std::max(worst, sqrt(sum));
    }
    return worst;
}

// The closest any IOR and weight of Standard Surface's come, by brute force
// over a grid of both (so an upper bound of the closest there is).
double closest_on_grid(const ShaderParams& p, const float colour[3]) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    Reflectance target = shader_reflectance(p);
    double best = 1e30;
    for (int i = 0; i <= 240; ++i) {
        float ior = static_cast<float>(1.0 + (fresnel_max_ior - 1.0) * pow(i / 240.0, 3.0));
        Reflectance fresnel = lobe_reflectance(white, 1.0, ior);
        for (int j = 0; j <= 50; ++j) {
            Reflectance lobe;
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < cosines; ++k) lobe.value[c][k] = colour[c] * (j / 50.0) * fresnel.value[c][k];
            best = std::min(best, distance(target, lobe));
        }
    }
    return best;
}

// The shader's weighted curve against the exported lobe's, for every look
// drawn. One IOR's curve cannot follow a part of the Fresnel weight
// exactly: the closest leaves up to 0.071 (weight 0.55, where a near-mirror
// scaled down and a dielectric fit equally well); a mapping that falls
// between unlike fits leaves far more (0.3 to 0.9).
TEST(ExportMappingProperty, ReflectanceFollowsTheShaderAcrossEveryParametersRange) {
    const uint64_t seed = draw_seed();
    const int count = 3000;
    std::mt19937_64 generator(seed);
    double worst = 0.0;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        ShaderParams p = draw_look(generator);
        MappedLook m = map_look(p, 8);
        ASSERT_GE(m.specular, 0.0f);
        ASSERT_LE(m.specular, 1.0f);
        ASSERT_GE(m.materialx.ior, 1.0f);
        ASSERT_LE(m.materialx.ior, fresnel_max_ior);
        double d = distance(shader_reflectance(p), lobe_reflectance(m.materialx.color, m.specular, m.materialx.ior));
        worst = std::max(worst, d);
        if (d > 0.075 && failures++ < 10)
            ADD_FAILURE() << "seed " << seed << ", look " << i << " (ior " << p.ior << ", fresnel_weight "
                          << p.fresnel_weight << ", use_fresnel " << p.use_fresnel << "): exported IOR "
                          << m.materialx.ior << ", specular " << m.specular << ", off by " << d;
        // Every 60th against the closest the family has.
        if (i % 60 == 0) {
            double closest = closest_on_grid(p, m.materialx.color);
            EXPECT_LE(d, closest + 1e-3) << "seed " << seed << ", look " << i << ": ior " << p.ior
                                         << ", fresnel_weight " << p.fresnel_weight << ": exported IOR "
                                         << m.materialx.ior << ", specular " << m.specular;
        }
    }
    EXPECT_EQ(failures, 0) << "seed " << seed;
    std::cout << "seed " << seed << ", " << count << " looks: the worst off by " << worst << "\n";
}

}  // namespace
