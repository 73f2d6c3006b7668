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

// The lobe measured: each traced ray sees a colour made from its direction
// in the frame of the mirror direction R (e1 along the tangent's part across
// R, e2 = R x e1), so that the average is a moment of the lobe: r its
// closeness to R, g its width along the tangent, b its tilt between e1 and
// e2, the last two relative to the spread weight s. The expectation is a
// double-precision quadrature of the same moments over the sphere, with the
// lobe built from its geometric meaning, not from the library's steps.
struct LobeFrame {
    double r[3], e1[3], e2[3], s;
};
LobeFrame lobe_frame;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalise3(double* v) {
    double length = sqrt(dot3(v, v));
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

void cross3(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Right-handed turn of v about the unit axis by angle (Rodrigues).
void turn3(double* v, const double* axis, double angle) {
    double c = cos(angle), sn = sin(angle), along = dot3(axis, v), across[3];
    cross3(axis, v, across);
    for (int k = 0; k < 3; ++k) v[k] = v[k] * c + across[k] * sn + axis[k] * along * (1.0 - c);
}

void lobe_moments(const double* w, double* moments) {
    const LobeFrame& f = lobe_frame;
    double x = dot3(w, f.e1), y = dot3(w, f.e2);
    moments[0] = dot3(w, f.r);
    moments[1] = x * x / (f.s * f.s);
    moments[2] = x * y / (f.s * f.s);
}

int lobe_moment_trace(Color* result, ShadingState*, Vector3* dir) {
    double w[3] = {dir->x, dir->y, dir->z}, m[3];
    lobe_moments(w, m);
    *result = {static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2]), 1.0f};
    return 1;
}

struct LobeCase {
    float spread;
    int samples;
    float anisotropy;
    float rotation;  // degrees
};

void PrintTo(const LobeCase& c, std::ostream* os) {
    *os << "spread " << c.spread << ", samples " << c.samples << ", anisotropy " << c.anisotropy << ", rotation "
        << c.rotation;
}

// The mean moments of the lobe: a direction q uniform over the sphere gives
// w = normalised((1 - s) R + s q); anisotropy k turns w about T x R until
// its angle with the tangent T has moved k times towards R's; then the lobe
// turns about R.
void expected_moments(const LobeCase& c, const double* tangent, double* mean) {
    const LobeFrame& f = lobe_frame;
    double axis[3];
    cross3(tangent, f.r, axis);
    normalise3(axis);
    double mirror_angle = acos(dot3(tangent, f.r));
    const int rings = 500, segments = 500;
    for (int k = 0; k < 3; ++k) mean[k] = 0.0;
    for (int i = 0; i < rings; ++i) {
        double z = -1.0 + (i + 0.5) * 2.0 / rings, radius = sqrt(1.0 - z * z);
        for (int j = 0; j < segments; ++j) {
            double phi = (j + 0.5) * 2.0 * M_PI / segments;
            double q[3] = {radius * cos(phi), radius * sin(phi), z}, w[3];
            for (int k = 0; k < 3; ++k) w[k] = (1.0 - f.s) * f.r[k] + f.s * q[k];
            normalise3(w);
            if (c.anisotropy != 0.0f) {
                double angle = acos(fmax(-1.0, fmin(1.0, dot3(tangent, w))));
                turn3(w, axis, (mirror_angle - angle) * c.anisotropy);
                if (c.rotation != 0.0f) turn3(w, f.r, c.rotation * M_PI / 180.0);
            }
            double m[3];
            lobe_moments(w, m);
            for (int k = 0; k < 3; ++k) mean[k] += m[k];
        }
    }
    for (int k = 0; k < 3; ++k) mean[k] /= static_cast<double>(rings) * segments;
}

class LobeMoments : public testing::TestWithParam<LobeCase> {
protected:
    void SetUp() override {
        bind_full_renderer();
        recorder_set_logging(0);
        recorder_hooks()->mi_trace_reflection = lobe_moment_trace;
    }
};

TEST_P(LobeMoments, MatchTheLobesMeaning) {
    const LobeCase& c = GetParam();
    Surface surface;
    surface.block.params.spread = c.spread;
    surface.block.params.samples = c.samples;
    surface.block.params.anisotropy = c.anisotropy;
    surface.block.params.rotation = c.rotation;

    // R mirrors the incoming ray about the normal; the tangent is the
    // derivative made perpendicular to the normal.
    const Vector3 d = surface.state.ray_direction, n = surface.state.prefix.normal, t = surface.derivative;
    double dn = static_cast<double>(d.x) * n.x + static_cast<double>(d.y) * n.y + static_cast<double>(d.z) * n.z;
    double tn = static_cast<double>(t.x) * n.x + static_cast<double>(t.y) * n.y + static_cast<double>(t.z) * n.z;
    LobeFrame& f = lobe_frame;
    double tangent[3] = {t.x - tn * n.x, t.y - tn * n.y, t.z - tn * n.z};
    normalise3(tangent);
    f.r[0] = d.x - 2.0 * dn * n.x;
    f.r[1] = d.y - 2.0 * dn * n.y;
    f.r[2] = d.z - 2.0 * dn * n.z;
    normalise3(f.r);
    double tr = dot3(tangent, f.r);
    for (int k = 0; k < 3; ++k) f.e1[k] = tangent[k] - tr * f.r[k];
    normalise3(f.e1);
    cross3(f.r, f.e1, f.e2);
    f.s = c.spread / 180.0;

    Color result;
    surface.shade(&result);
    double expected[3];
    expected_moments(c, tangent, expected);
    // Low-discrepancy samples over smooth moments: a few thousandths off at
    // these counts; a wrong lobe is off by tenths.
    const double tolerance = c.samples >= 1024 ? 0.01 : 0.02;
    EXPECT_NEAR(result.r, expected[0], tolerance) << "closeness to the mirror direction";
    EXPECT_NEAR(result.g, expected[1], tolerance) << "width along the tangent";
    EXPECT_NEAR(result.b, expected[2], tolerance) << "tilt of the lobe";
    EXPECT_EQ(result.a, 1.0f);
}

std::vector<LobeCase> lobe_cases() {
    std::vector<LobeCase> cases;
    for (float spread : {0.5f, 20.0f, 45.0f, 180.0f, 300.0f})
        for (int samples : {256, 1024})
            for (float anisotropy : {0.0f, 0.8f, -2.0f})
                for (float rotation : {0.0f, 33.0f}) cases.push_back({spread, samples, anisotropy, rotation});
    return cases;
}

std::string lobe_case_name(const testing::TestParamInfo<LobeCase>& info) {
    const LobeCase& c = info.param;
    std::string name = "spread" + std::to_string(static_cast<int>(c.spread * 10)) + "_samples" +
                       std::to_string(c.samples) + "_anisotropy" + std::to_string(static_cast<int>(c.anisotropy * 10)) +
                       "_rotation" + std::to_string(static_cast<int>(c.rotation));
    for (char& ch : name)
        if (ch == '-') ch = 'm';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LobeMoments, testing::ValuesIn(lobe_cases()), lobe_case_name);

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
