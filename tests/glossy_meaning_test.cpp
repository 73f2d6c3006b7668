// What the glossy lobe means, with the stand-in renderer's real functions:
// the anisotropic correction, coverage of the sphere, energy, and the mends
// for a missing tangent and for rounding past the cosine's range.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "support/scripted_answers.h"
#include "support/shader_under_test.h"

using namespace test_support;

namespace {

double angle_between(Vector3 a, Vector3 b) {
    double d = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
    double la = sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y + static_cast<double>(a.z) * a.z);
    double lb = sqrt(static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y + static_cast<double>(b.z) * b.z);
    return acos(fmax(-1.0, fmin(1.0, d / (la * lb))));
}

class GlossyMeaning : public testing::Test {
protected:
    void SetUp() override {
        bind_full_renderer();
        recorder_hooks()->mi_trace_reflection = white_trace;
    }

    std::vector<Vector3> shade_and_trace(Surface& surface) {
        recorder_reset();
        recorder_hooks()->mi_trace_reflection = white_trace;
        if (!scripted_pairs.empty()) recorder_hooks()->mi_sample = scripted_sample;
        Color result;
        surface.shade(&result);
        return traced_directions();
    }
};

// Sample pairs whose sphere points lie in the x-z plane, the plane of the
// tangent (1, 0, 0) and the mirror direction.
std::vector<std::pair<double, double>> in_plane_pairs() {
    std::vector<std::pair<double, double>> pairs;
    for (int k = 1; k < 10; ++k) {
        pairs.emplace_back(k / 10.0, 0.0);
        pairs.emplace_back(k / 10.0, 0.5);
    }
    return pairs;
}

TEST_F(GlossyMeaning, AnisotropyTurnsInPlaneDirectionsTowardsTheMirrorAngle) {
    scripted_pairs = in_plane_pairs();
    const Vector3 tangent = {1.0f, 0.0f, 0.0f};
    const double mirror_angle = M_PI / 4;  // 45-degree mirror in the x-z plane

    Surface surface;
    surface.block.params.spread = 60.0f;
    surface.block.params.samples = static_cast<int32_t>(scripted_pairs.size());
    std::vector<Vector3> plain = shade_and_trace(surface);

    for (float anisotropy : {1.0f, 0.5f, -0.5f}) {
        surface.block.params.anisotropy = anisotropy;
        std::vector<Vector3> corrected = shade_and_trace(surface);
        ASSERT_EQ(corrected.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            double before = angle_between(tangent, plain[i]);
            double expected = before + anisotropy * (mirror_angle - before);
            EXPECT_NEAR(angle_between(tangent, corrected[i]), expected, 2e-5)
                << "anisotropy " << anisotropy << ", ray " << i;
            EXPECT_NEAR(corrected[i].y, 0.0f, 1e-6) << "the turn keeps the ray in the plane";
        }
    }
}

TEST_F(GlossyMeaning, RotationTurnsTheLobeAboutTheMirrorDirection) {
    scripted_pairs = in_plane_pairs();
    const Vector3 mirror = {0.70710677f, 0.0f, 0.70710677f};
    Surface surface;
    surface.block.params.spread = 40.0f;
    surface.block.params.samples = static_cast<int32_t>(scripted_pairs.size());
    surface.block.params.anisotropy = 0.5f;
    std::vector<Vector3> unturned = shade_and_trace(surface);
    // 90 degrees, and the same turn given as half a half-turn.
    for (auto [rotation, units] : {std::pair<float, int>{90.0f, 0}, std::pair<float, int>{0.5f, 1}}) {
        surface.block.params.rotation = rotation;
        surface.block.params.rotation_units = units;
        std::vector<Vector3> turned = shade_and_trace(surface);
        ASSERT_EQ(turned.size(), unturned.size());
        for (size_t i = 0; i < turned.size(); ++i) {
            // A quarter turn about the mirror keeps each ray's angle to it and
            // swings the in-plane lobe out of the x-z plane entirely.
            double width = angle_between(mirror, unturned[i]);
            EXPECT_NEAR(angle_between(mirror, turned[i]), width, 1e-5) << "ray " << i;
            EXPECT_NEAR(fabs(turned[i].y), sin(width), 1e-5) << "ray " << i;
        }
    }
}

TEST_F(GlossyMeaning, Spread180CoversTheWholeSphereEvenly) {
    scripted_pairs.clear();  // the stand-in's own low-discrepancy sequence
    Surface surface;
    surface.block.params.spread = 180.0f;
    surface.block.params.samples = 4096;
    std::vector<Vector3> directions = shade_and_trace(surface);
    ASSERT_EQ(directions.size(), 4096u);
    // 32 bins of equal area: four bands of equal height, eight sectors.
    int bins[32] = {};
    double mean[3] = {0, 0, 0};
    for (const Vector3& d : directions) {
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5);
        int band = std::min(3, static_cast<int>((d.z + 1.0f) * 2.0f));
        double azimuth = atan2(d.y, d.x) + M_PI;
        int sector = std::min(7, static_cast<int>(azimuth / (2 * M_PI) * 8));
        ++bins[band * 8 + sector];
        mean[0] += d.x;
        mean[1] += d.y;
        mean[2] += d.z;
    }
    double expected = directions.size() / 32.0, chi_square = 0;
    for (int count : bins) chi_square += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chi_square, 61.1) << "31 degrees of freedom, p = 0.001";
    for (double m : mean) EXPECT_NEAR(m / directions.size(), 0.0, 0.02);
    int below_surface = 0;
    for (const Vector3& d : directions) below_surface += d.z < 0;
    EXPECT_NEAR(below_surface, 2048, 64) << "half the rays go into the surface";
}

struct FurnaceCase {
    float spread;
    int samples;
    float anisotropy;
    float rotation;
};

void PrintTo(const FurnaceCase& c, std::ostream* os) {
    *os << "spread " << c.spread << ", samples " << c.samples << ", anisotropy " << c.anisotropy << ", rotation "
        << c.rotation;
}

class WhiteFurnace : public testing::TestWithParam<FurnaceCase> {
protected:
    void SetUp() override {
        bind_full_renderer();
        recorder_hooks()->mi_trace_reflection = white_trace;
    }
};

TEST_P(WhiteFurnace, ReturnsExactlyOne) {
    const FurnaceCase& c = GetParam();
    Surface surface;
    surface.block.params.spread = c.spread;
    surface.block.params.samples = c.samples;
    surface.block.params.anisotropy = c.anisotropy;
    surface.block.params.rotation = c.rotation;
    Color result;
    surface.shade(&result);
    EXPECT_EQ(result.r, 1.0f);
    EXPECT_EQ(result.g, 1.0f);
    EXPECT_EQ(result.b, 1.0f);
    EXPECT_EQ(result.a, 1.0f);
}

std::vector<FurnaceCase> furnace_cases() {
    std::vector<FurnaceCase> cases;
    for (float spread : {0.5f, 45.0f, 180.0f, 300.0f})
        for (int samples : {1, 7, 64})
            for (float anisotropy : {0.0f, 0.8f, -2.0f})
                for (float rotation : {0.0f, 33.0f}) cases.push_back({spread, samples, anisotropy, rotation});
    return cases;
}

std::string furnace_name(const testing::TestParamInfo<FurnaceCase>& info) {
    const FurnaceCase& c = info.param;
    std::string name = "spread" + std::to_string(static_cast<int>(c.spread * 10)) + "_samples" +
                       std::to_string(c.samples) + "_anisotropy" + std::to_string(static_cast<int>(c.anisotropy * 10)) +
                       "_rotation" + std::to_string(static_cast<int>(c.rotation));
    for (char& ch : name)
        if (ch == '-') ch = 'm';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WhiteFurnace, testing::ValuesIn(furnace_cases()), furnace_name);

TEST_F(GlossyMeaning, WithoutATangentTheLobeIsSampledPlainly) {
    scripted_pairs.clear();
    Surface surface;
    surface.block.params.spread = 30.0f;
    surface.block.params.samples = 32;
    std::vector<Vector3> plain = shade_and_trace(surface);
    surface.block.params.anisotropy = 1.0f;
    surface.block.params.rotation = 45.0f;
    surface.state.prefix.derivs = nullptr;
    std::vector<Vector3> untangented = shade_and_trace(surface);
    ASSERT_EQ(untangented.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(untangented[i].x, plain[i].x);
        EXPECT_EQ(untangented[i].y, plain[i].y);
        EXPECT_EQ(untangented[i].z, plain[i].z);
    }
}

// The unit tangent the shader derives from a derivative in the plane z = 0.
Vector3 unit_tangent(Vector3 t) {
    volatile float squares = t.x * t.x + t.y * t.y + t.z * t.z;
    volatile float length = static_cast<float>(sqrt(static_cast<double>(squares)));
    volatile float inverse = 1.0f / length;
    return {t.x * inverse, t.y * inverse, t.z * inverse};
}

Vector3 rounding_mirror;
void mirror_along_tangent(Vector3* dir, ShadingState*) { *dir = rounding_mirror; }

TEST_F(GlossyMeaning, CosinesRoundedPastOneGiveNoNaNRays) {
    // A unit tangent whose dot product with itself rounds above 1; the
    // renderer's mirror direction is that same vector.
    Vector3 derivative = {1.0f, 0.0f, 0.0f}, tangent = {1.0f, 0.0f, 0.0f};
    bool found = false;
    for (int k = 1; k < 1000 && !found; ++k) {
        derivative = {1.0f, k * 0.013f, 0.0f};
        tangent = unit_tangent(derivative);
        volatile float self = tangent.x * tangent.x + tangent.y * tangent.y;
        found = self > 1.0f;
    }
    ASSERT_TRUE(found);
    rounding_mirror = tangent;
    scripted_pairs.clear();

    Surface surface;
    surface.derivative = derivative;
    surface.block.params.spread = 1e-6f;  // rays all but on the tangent
    surface.block.params.samples = 16;
    surface.block.params.anisotropy = 1.0f;
    surface.block.params.rotation = 10.0f;
    recorder_reset();
    recorder_hooks()->mi_reflection_dir = mirror_along_tangent;
    recorder_hooks()->mi_trace_reflection = white_trace;
    Color result;
    surface.shade(&result);
    std::vector<Vector3> directions = traced_directions();
    ASSERT_EQ(directions.size(), 16u);
    for (const Vector3& d : directions) {
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    }
    for (size_t i = 0; i < recorder_call_count(); ++i) {
        if (recorder_call(i)->function == recorded_mi_matrix_rotate_axis) {
            EXPECT_FALSE(std::isnan(recorder_call(i)->angle));
        }
    }
}

}  // namespace
