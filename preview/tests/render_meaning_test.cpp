// What the shader's parameters do to a picture, on small renders through
// the library's real loading path. Expected colours come from this file's
// own geometry and the scene's environment and floor, not from the tracer.
#include <math.h>

#include <functional>

#include <gtest/gtest.h>

#include "options/options.h"
#include "render/render.h"
#include "render/shader_library.h"
#include "scene/scene.h"

namespace preview {
namespace {

GlintworkFn shader() {
    static GlintworkFn loaded = load_shader_library(default_library_path());
    return loaded;
}

RenderSettings small(int width = 96, int height = 72) {
    RenderSettings s;
    s.width = width;
    s.height = height;
    s.pixel_samples = 1;  // the pixel centre: comparable with a single ray
    s.threads = 4;
    s.params = default_shader_params();
    return s;
}

// Where the camera ray through a pixel centre meets the ball, and what the
// mirror direction there sees, in double precision.
struct MirrorRay {
    bool on_ball = false;
    bool grazing = false;  // the float hit is too uncertain to compare
    double cosine = 0;     // between the camera ray and the normal
    Vector3 reflected;
    bool sees_floor = false;
    double floor_distance = 0;
    Vector3 floor_point;
};

// With tilt, the normal has tilt added to its y and is made unit again
// before it mirrors the ray, as the shader's tilt does.
MirrorRay mirror_ray(const Scene& scene, int x, int y, int width, int height, double tilt = 0) {
    MirrorRay m;
    Vector3 o, d;
    scene.camera_ray(x + 0.5f, y + 0.5f, width, height, &o, &d);
    Vector3 c = scene.ball_centre();
    double ox = o.x - c.x, oy = o.y - c.y, oz = o.z - c.z;
    double b = ox * d.x + oy * d.y + oz * d.z;
    double disc = b * b - (ox * ox + oy * oy + oz * oz - scene.ball_radius() * scene.ball_radius());
    if (disc <= 0) return m;
    double t = -b - sqrt(disc);
    double px = o.x + t * d.x, py = o.y + t * d.y, pz = o.z + t * d.z;
    double nx = (px - c.x) / scene.ball_radius(), ny = (py - c.y) / scene.ball_radius(),
           nz = (pz - c.z) / scene.ball_radius();
    // A floor hit in front of the ball hides it.
    if (d.y < 0 && -o.y / d.y < t) return m;
    m.on_ball = true;
    double dn = d.x * nx + d.y * ny + d.z * nz;
    m.grazing = dn > -0.25;
    if (tilt != 0) {
        ny += tilt;
        double length = sqrt(nx * nx + ny * ny + nz * nz);
        nx /= length;
        ny /= length;
        nz /= length;
        dn = d.x * nx + d.y * ny + d.z * nz;
        m.grazing = m.grazing || dn > -0.25;
    }
    m.cosine = -dn;
    double rx = d.x - 2 * dn * nx, ry = d.y - 2 * dn * ny, rz = d.z - 2 * dn * nz;
    m.reflected = {static_cast<float>(rx), static_cast<float>(ry), static_cast<float>(rz)};
    if (ry < 0) {
        double distance = -py / ry;
        double fx = px + distance * rx, fz = pz + distance * rz;
        if (fx * fx + fz * fz < scene.floor_radius() * scene.floor_radius()) {
            m.sees_floor = true;
            m.floor_distance = distance;
            m.floor_point = {static_cast<float>(fx), 0.0f, static_cast<float>(fz)};
        }
    }
    return m;
}

// Floor points this close to a checker edge may fall either side of it.
bool near_checker_edge(Vector3 p) {
    auto near = [](float v) {
        float f = v / 0.5f - floorf(v / 0.5f);
        return f < 0.01f || f > 0.99f;
    };
    return near(p.x) || near(p.z);
}

void expect_colour_near(const float* rgb, Color expected, float tolerance, int x, int y) {
    EXPECT_NEAR(rgb[0], expected.r, tolerance * (1 + fabsf(expected.r))) << "pixel " << x << "," << y;
    EXPECT_NEAR(rgb[1], expected.g, tolerance * (1 + fabsf(expected.g))) << "pixel " << x << "," << y;
    EXPECT_NEAR(rgb[2], expected.b, tolerance * (1 + fabsf(expected.b))) << "pixel " << x << "," << y;
}

// Calls check(x, y, mirror) for every pixel wholly on the ball, away from
// its rim.
void for_ball_pixels(const Scene& scene, const RenderResult& r,
                     const std::function<void(int, int, const MirrorRay&)>& check, double tilt = 0) {
    int checked = 0;
    for (int y = 0; y < r.image.height; ++y) {
        for (int x = 0; x < r.image.width; ++x) {
            if (r.ball_coverage[static_cast<size_t>(y) * r.image.width + x] < 1.0f) continue;
            MirrorRay m = mirror_ray(scene, x, y, r.image.width, r.image.height, tilt);
            ASSERT_TRUE(m.on_ball) << x << "," << y;
            if (m.grazing) continue;
            check(x, y, m);
            ++checked;
        }
    }
    ASSERT_GT(checked, r.image.width * r.image.height / 10) << "the ball is too small to judge";
}

TEST(PreviewRender, SpreadZeroRendersTheMirrorImage) {
    Scene scene;
    RenderResult r = render(scene, shader(), small());
    int floor_pixels = 0, sky_pixels = 0;
    for_ball_pixels(scene, r, [&](int x, int y, const MirrorRay& m) {
        if (m.sees_floor) {
            if (near_checker_edge(m.floor_point)) return;
            ++floor_pixels;
            expect_colour_near(r.image.pixel(x, y), scene.floor_colour(m.floor_point), 1e-3f, x, y);
        } else {
            ++sky_pixels;
            expect_colour_near(r.image.pixel(x, y), scene.environment(m.reflected), 1e-3f, x, y);
        }
    });
    EXPECT_GT(floor_pixels, 100);
    EXPECT_GT(sky_pixels, 100);
}

// What the mirror sees at a ball pixel, from the scene's own floor and
// environment; false where a checker edge makes it uncertain.
bool mirror_colour(const Scene& scene, const MirrorRay& m, Color* seen) {
    if (m.sees_floor) {
        if (near_checker_edge(m.floor_point)) return false;
        *seen = scene.floor_colour(m.floor_point);
    } else {
        *seen = scene.environment(m.reflected);
    }
    return true;
}

class PreviewSaturation : public ::testing::TestWithParam<float> {};

// Saturation moves each colour away from its luminance (Rec. 601 weights):
// 0 leaves grey, 2 doubles the colour's distance from it.
TEST_P(PreviewSaturation, MovesTheMirrorImageAboutItsLuminance) {
    const float saturation = GetParam();
    Scene scene;
    RenderSettings s = small();
    s.params.saturation = saturation;
    RenderResult r = render(scene, shader(), s);
    int coloured = 0;
    for_ball_pixels(scene, r, [&](int x, int y, const MirrorRay& m) {
        Color c;
        if (!mirror_colour(scene, m, &c)) return;
        float luminance = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
        Color expected = {luminance + saturation * (c.r - luminance), luminance + saturation * (c.g - luminance),
                          luminance + saturation * (c.b - luminance), 1};
        coloured += fabsf(c.r - c.b) > 0.05f * (c.r + c.b);
        expect_colour_near(r.image.pixel(x, y), expected, 2e-3f, x, y);
    });
    EXPECT_GT(coloured, 20) << "the ball must see the studio's coloured light to judge saturation";
}

INSTANTIATE_TEST_SUITE_P(Values, PreviewSaturation, ::testing::Values(0.0f, 0.5f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return "saturation_" + std::to_string(static_cast<int>(info.param * 10));
                         });

// Tilt bends the normal towards +y before the mirror ray leaves, so the
// ball shows what the tilted normal mirrors; tilt_scale multiplies it.
TEST(PreviewRender, TiltBendsTheMirrorImageAsTheTiltedNormalDoes) {
    Scene scene;
    RenderSettings s = small();
    RenderResult plain = render(scene, shader(), s);
    s.params.tilt = 1;
    s.params.tilt_amount = 0.6f;
    s.params.tilt_scale = 0.5f;
    RenderResult tilted = render(scene, shader(), s);
    int changed = 0;
    for_ball_pixels(
        scene, tilted,
        [&](int x, int y, const MirrorRay& m) {
            Color c;
            if (!mirror_colour(scene, m, &c)) return;
            expect_colour_near(tilted.image.pixel(x, y), c, 1e-3f, x, y);
            const float* before = plain.image.pixel(x, y);
            const float* after = tilted.image.pixel(x, y);
            changed += fabsf(before[0] - after[0]) + fabsf(before[1] - after[1]) > 0.01f;
        },
        0.3);
    EXPECT_GT(changed, 100) << "a tilt of 0.3 must move the reflections";
}

// Squared differences between neighbours on the ball, along x and along y.
struct Detail {
    double along_x = 0, along_y = 0;
};

Detail ball_detail(const RenderResult& r) {
    Detail d;
    const Image& im = r.image;
    auto inside = [&](int x, int y) {
        return r.ball_coverage[static_cast<size_t>(y) * im.width + x] >= 1.0f;
    };
    auto luminance = [&](int x, int y) {
        const float* p = im.pixel(x, y);
        // Compress the soft boxes so the floor's checks count as well.
        return log1p(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    };
    for (int y = 0; y + 1 < im.height; ++y) {
        for (int x = 0; x + 1 < im.width; ++x) {
            if (!inside(x, y) || !inside(x + 1, y) || !inside(x, y + 1)) continue;
            double dx = luminance(x + 1, y) - luminance(x, y);
            double dy = luminance(x, y + 1) - luminance(x, y);
            d.along_x += dx * dx;
            d.along_y += dy * dy;
        }
    }
    return d;
}

RenderResult glossy(float spread, float anisotropy = 0, float rotation = 0, int units = 0) {
    RenderSettings s = small(128, 96);
    s.params.spread = spread;
    s.params.samples = 128;
    s.params.anisotropy = anisotropy;
    s.params.rotation = rotation;
    s.params.rotation_units = units;
    return render(Scene(), shader(), s);
}

TEST(PreviewRender, BlurGrowsWithSpread) {
    const float spreads[] = {0, 2, 6, 15, 40};
    double previous = INFINITY;
    double sharp = 0;
    for (float spread : spreads) {
        Detail d = ball_detail(glossy(spread));
        double energy = d.along_x + d.along_y;
        if (spread == 0) sharp = energy;
        EXPECT_LT(energy, previous) << "spread " << spread;
        previous = energy;
    }
    EXPECT_LT(previous, 0.25 * sharp);
}

// The ball's tangent runs along its parallels, across the picture; a lobe
// stretched along it blurs across, one squeezed along it blurs up and down.
struct AnisotropyCase {
    float anisotropy, rotation;
    int units;
    bool blurs_across;  // more than the round lobe does
};

void PrintTo(const AnisotropyCase& c, std::ostream* os) {
    *os << "anisotropy " << c.anisotropy << ", rotation " << c.rotation << ", units " << c.units;
}

class PreviewAnisotropy : public ::testing::TestWithParam<AnisotropyCase> {};

TEST_P(PreviewAnisotropy, StretchesTheLobeAlongOrAcrossTheTangent) {
    const AnisotropyCase& c = GetParam();
    Detail round = ball_detail(glossy(30));
    Detail stretched = ball_detail(glossy(30, c.anisotropy, c.rotation, c.units));
    double round_ratio = round.along_x / round.along_y;
    double ratio = stretched.along_x / stretched.along_y;
    if (c.blurs_across) {
        EXPECT_LT(ratio, 0.75 * round_ratio);
    } else {
        EXPECT_GT(ratio, 1.5 * round_ratio);
    }
}

std::string anisotropy_case_name(const ::testing::TestParamInfo<AnisotropyCase>& info) {
    const AnisotropyCase& c = info.param;
    std::string rotation = std::to_string(c.rotation);
    rotation = rotation.substr(0, rotation.find_last_not_of("0") + 1);
    if (rotation.back() == '.') rotation.pop_back();
    for (char& ch : rotation)
        if (ch == '.') ch = 'p';
    return std::string(c.anisotropy < 0 ? "negative" : "positive") + "_turned_" + rotation +
           (c.units == 1 ? "_half_turns" : "_degrees");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewAnisotropy,
    ::testing::Values(AnisotropyCase{-0.9f, 0, 0, true},   // stretched along the tangent
                      AnisotropyCase{0.9f, 0, 0, false},   // squeezed along it: streaks up the ball
                      AnisotropyCase{0.9f, 90, 0, true},   // turned a quarter: streaks across
                      AnisotropyCase{0.9f, 0.5f, 1, true},  // the same quarter in half-turns
                      AnisotropyCase{0.9f, 180, 0, false}),
    anisotropy_case_name);

TEST(PreviewRender, TintZeroMakesTheBallBlackAndLeavesTheRest) {
    Scene scene;
    RenderSettings s = small();
    RenderResult plain = render(scene, shader(), s);
    s.params.tint = {0, 0, 0, 1};
    RenderResult black = render(scene, shader(), s);
    s.params.tint = {1, 0, 0, 1};
    RenderResult red = render(scene, shader(), s);
    for (size_t i = 0; i < black.ball_coverage.size(); ++i) {
        const float* b = &black.image.rgb[3 * i];
        const float* p = &plain.image.rgb[3 * i];
        const float* q = &red.image.rgb[3 * i];
        if (black.ball_coverage[i] >= 1.0f) {
            EXPECT_EQ(b[0] + b[1] + b[2], 0.0f) << "pixel " << i;
            EXPECT_EQ(q[0], p[0]);
            EXPECT_EQ(q[1] + q[2], 0.0f);
        } else if (black.ball_coverage[i] == 0.0f) {
            EXPECT_EQ(b[0], p[0]);
            EXPECT_EQ(b[2], p[2]);
        }
    }
}

TEST(PreviewRender, FalloffFadesTheReflectedFloorIntoTheEnvironment) {
    Scene scene;
    RenderSettings s = small();
    RenderResult plain = render(scene, shader(), s);
    // Floor hits on the ball's lower half lie between 0 and about 4 away:
    // the fade from 0.5 to 2.5 covers them.
    const double start = 0.5, stop = 2.5;
    s.params.falloff_start = static_cast<float>(start);
    s.params.falloff_range = static_cast<float>(stop - start);
    RenderResult faded = render(scene, shader(), s);
    int blended = 0, gone = 0, kept = 0;
    for_ball_pixels(scene, faded, [&](int x, int y, const MirrorRay& m) {
        const float* seen = faded.image.pixel(x, y);
        Color environment = scene.environment(m.reflected);
        if (!m.sees_floor) {
            expect_colour_near(seen, environment, 1e-3f, x, y);
            return;
        }
        double distance = m.floor_distance;
        if (fabs(distance - start) < 0.02 || fabs(distance - stop) < 0.02) return;
        const float* floor = plain.image.pixel(x, y);
        float w = static_cast<float>(
            distance <= start ? 0.0 : distance >= stop ? 1.0 : (distance - start) / (stop - start));
        Color expected = {floor[0] + w * (environment.r - floor[0]),
                          floor[1] + w * (environment.g - floor[1]),
                          floor[2] + w * (environment.b - floor[2]), 1};
        expect_colour_near(seen, expected, 2e-3f, x, y);
        (w == 0 ? kept : w == 1 ? gone : blended)++;
    });
    EXPECT_GT(blended, 50);
    EXPECT_GT(gone + kept, 10);
}

TEST(PreviewRender, ReflectionsPastTheMaximumDepthSeeTheEnvironment) {
    Scene scene;
    for (int max_depth : {0, 1}) {
        RenderSettings s = small();
        s.max_depth = max_depth;
        RenderResult r = render(scene, shader(), s);
        int floor_pixels = 0;
        for_ball_pixels(scene, r, [&](int x, int y, const MirrorRay& m) {
            if (max_depth >= 1 && m.sees_floor) {
                if (near_checker_edge(m.floor_point)) return;
                ++floor_pixels;
                expect_colour_near(r.image.pixel(x, y), scene.floor_colour(m.floor_point), 1e-3f,
                                   x, y);
            } else {
                expect_colour_near(r.image.pixel(x, y), scene.environment(m.reflected), 1e-3f, x,
                                   y);
            }
        });
        if (max_depth == 1) {
            EXPECT_GT(floor_pixels, 100);
        }
    }
}

// Unpolarised reflectance of a dielectric of index n seen from air.
double dielectric_reflectance(double cos_i, double n) {
    double sin_t = sqrt(1 - cos_i * cos_i) / n, cos_t = sqrt(1 - sin_t * sin_t);
    double rs = (cos_i - n * cos_t) / (cos_i + n * cos_t);
    double rp = (cos_t - n * cos_i) / (cos_t + n * cos_i);
    return 0.5 * (rs * rs + rp * rp);
}

TEST(PreviewRender, FresnelWeightsTheBallByItsReflectance) {
    Scene scene;
    RenderSettings s = small();
    RenderResult plain = render(scene, shader(), s);
    for (float weight : {1.0f, 0.5f}) {
        s.params.use_fresnel = 1;
        s.params.ior = 1.5f;
        s.params.fresnel_weight = weight;
        RenderResult fresnel = render(scene, shader(), s);
        double least = 1;
        for_ball_pixels(scene, fresnel, [&](int x, int y, const MirrorRay& m) {
            const float* f = fresnel.image.pixel(x, y);
            const float* p = plain.image.pixel(x, y);
            double ratio = (f[0] + f[1] + f[2]) / (p[0] + p[1] + p[2]);
            double expected = weight * dielectric_reflectance(m.cosine, 1.5) + (1 - weight);
            EXPECT_NEAR(ratio, expected, 2e-3) << "weight " << weight << ", pixel " << x << "," << y;
            least = std::min(least, ratio);
        });
        // Facing the camera: ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
        EXPECT_NEAR(least, weight * 0.04 + (1 - weight), 0.005) << "weight " << weight;
    }
}

TEST(PreviewRender, EnvironmentMapReplacesTheStudio) {
    Scene scene;
    EnvironmentMap map;
    map.width = 8;
    map.height = 4;
    // Top half blue, bottom half orange.
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            for (float v : y < 2 ? std::vector<float>{0.1f, 0.2f, 0.9f}
                                 : std::vector<float>{0.9f, 0.4f, 0.1f})
                map.rgb.push_back(v);
    scene.set_environment_map(map);
    RenderSettings s = small();
    s.max_depth = 0;
    RenderResult r = render(scene, shader(), s);
    for_ball_pixels(scene, r, [&](int x, int y, const MirrorRay& m) {
        if (fabs(m.reflected.y) < 0.4f) return;  // the seam blends the halves
        Color expected = m.reflected.y > 0 ? rgb(0.1f, 0.2f, 0.9f) : rgb(0.9f, 0.4f, 0.1f);
        expect_colour_near(r.image.pixel(x, y), expected, 1e-4f, x, y);
    });
}

TEST(PreviewRender, StopsAtItsRayBudgetAndIsUnchangedWithinIt) {
    Scene scene;
    RenderSettings s = small(40, 30);
    s.params.spread = 30.0f;
    s.params.samples = 6;
    s.threads = 1;
    RenderResult unlimited = render(scene, shader(), s);
    EXPECT_FALSE(unlimited.over_budget);
    // Camera rays, and the shader's rays on the ball.
    EXPECT_GT(unlimited.rays, unlimited.primary_rays + unlimited.shader_calls);
    s.max_rays = unlimited.rays;
    RenderResult exact = render(scene, shader(), s);
    EXPECT_FALSE(exact.over_budget);
    EXPECT_EQ(exact.image.rgb, unlimited.image.rgb);
    s.max_rays = unlimited.rays - 1;
    EXPECT_TRUE(render(scene, shader(), s).over_budget);
    // Threads take the rays in chunks: a little slack for each.
    s.threads = 4;
    s.max_rays = unlimited.rays + 4 * 4096;
    RenderResult threaded = render(scene, shader(), s);
    EXPECT_FALSE(threaded.over_budget);
    EXPECT_EQ(threaded.image.rgb, unlimited.image.rgb);
    s.max_rays = unlimited.rays / 2;
    EXPECT_TRUE(render(scene, shader(), s).over_budget);
}

}  // namespace
}  // namespace preview
