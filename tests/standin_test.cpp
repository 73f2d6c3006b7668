// The stand-in renderer's functions: the senses and conventions the shader's
// results depend on.
#include <gtest/gtest.h>
#include <math.h>

#include "standin/renderer_core.h"

namespace {

// The vector is both input and output of vector_transform, so each case also needs that function
// to work when the two overlap.
Vector3 rotated(Vector3 v, Vector3 axis, float angle) {
    Matrix4 m;
    standin::matrix_rotate_axis(m, &axis, angle);
    standin::vector_transform(&v, &v, m);  // in place
    return v;
}

struct RotationCase {
    Vector3 in, axis;
    float angle;
    Vector3 out;
};

TEST(Standin, RotationIsRightHandedInRowVectorForm) {
    const float quarter = static_cast<float>(M_PI / 2);
    // The first row fixes the sense: x turned a quarter about +z lands on +y. A left-handed or
    // transposed matrix would give (0, -1, 0), the result the negated axis in the fifth row
    // expects.
    const RotationCase cases[] = {
        {{1, 0, 0}, {0, 0, 1}, quarter, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, quarter, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 0}, quarter, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 5}, quarter, {0, 1, 0}},     // the axis is normalised
        {{1, 0, 0}, {0, 0, -1}, quarter, {0, -1, 0}},
        {{0.6f, 0, 0.8f}, {0, 0, 0}, 1.0f, {0.6f, 0, 0.8f}},  // zero axis: identity
    };
    for (const RotationCase& c : cases) {
        Vector3 out = rotated(c.in, c.axis, c.angle);
        // The cosine of a float quarter turn is about -4e-8 rather than zero, so exact comparison
        // would fail.
        EXPECT_NEAR(out.x, c.out.x, 1e-6);
        EXPECT_NEAR(out.y, c.out.y, 1e-6);
        EXPECT_NEAR(out.z, c.out.z, 1e-6);
    }
}

TEST(Standin, SampleDeliversExactlyNPairsInTheUnitSquare) {
    StandinState state = {};
    for (uint32_t seed : {0u, 17u}) {
        state.sample_seed = seed;
        unsigned n = 64;
        int counter = 0;
        double pair[2];
        int delivered = 0;
        double sum_u = 0, sum_v = 0;
        // sample advances counter itself and returns zero once n pairs are out, so counter has to
        // start at zero for each seed.
        while (standin::sample(pair, &counter, &state.prefix, 2, &n)) {
            ASSERT_GE(pair[0], 0.0);
            ASSERT_LT(pair[0], 1.0);
            ASSERT_GE(pair[1], 0.0);
            ASSERT_LT(pair[1], 1.0);
            sum_u += pair[0];
            sum_v += pair[1];
            ++delivered;
        }
        EXPECT_EQ(delivered, 64);
        EXPECT_EQ(counter, 64);
        // Independent random points would miss 0.5 by about 0.036 on average (0.289 / sqrt(64)),
        // so this bound asks for evenly spread pairs.
        EXPECT_NEAR(sum_u / 64, 0.5, 0.01);
        EXPECT_NEAR(sum_v / 64, 0.5, 0.01);
    }
}

TEST(Standin, FresnelAtNormalIncidenceAndGrazing) {
    StandinState state = {};
    state.prefix.normal = {0, 0, 1};
    state.ray_direction = {0, 0, -1};
    // At normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
    EXPECT_NEAR(standin::fresnel_reflection(&state.prefix, 1.0f, 1.5f), 0.04f, 1e-6);
    state.ray_direction = {0.99995f, 0, -0.0099995f};
    EXPECT_GT(standin::fresnel_reflection(&state.prefix, 1.0f, 1.5f), 0.9f);
    // From glass out into air beyond the critical angle: total reflection.
    state.ray_direction = {0.8f, 0, -0.6f};
    // The sine of the incidence angle is 0.8, and 0.8 * 1.5 = 1.2 exceeds 1, so no refracted ray
    // exists and the result has to be exactly 1.
    EXPECT_EQ(standin::fresnel_reflection(&state.prefix, 1.5f, 1.0f), 1.0f);
}

TEST(Standin, FalloffIsExchanged) {
    StandinState state = {};
    state.falloff_start = 1.0;
    state.falloff_stop = 2.0;
    double start = 5.0, stop = 7.0;
    // Only the prefix is passed, yet fields of the enclosing StandinState change, so the prefix
    // must be embedded in one.
    standin::ray_falloff(&state.prefix, &start, &stop);
    EXPECT_EQ(state.falloff_start, 5.0);
    EXPECT_EQ(state.falloff_stop, 7.0);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(stop, 2.0);
    // start and stop now hold the old range, so a second call with the same variables restores it.
    standin::ray_falloff(&state.prefix, &start, &stop);
    EXPECT_EQ(state.falloff_start, 1.0);
    EXPECT_EQ(state.falloff_stop, 2.0);
}

TEST(Standin, ReflectionAndLuminance) {
    StandinState state = {};
    state.prefix.normal = {0, 0, 1};
    state.ray_direction = {0.6f, 0, -0.8f};
    Vector3 r;
    // With d.n = -0.8, d - 2(d.n)n turns z from -0.8 to 0.8 and leaves x alone.
    standin::reflection_dir(&r, &state.prefix);
    EXPECT_NEAR(r.x, 0.6f, 1e-7);
    EXPECT_NEAR(r.z, 0.8f, 1e-7);
    Color c = {1, 0, 0, 0};
    EXPECT_FLOAT_EQ(standin::luminance(&state.prefix, &c), 0.299f);
    // White keeps luminance 1 only if the three channel weights add up to 1.
    c = {1, 1, 1, 0};
    EXPECT_NEAR(standin::luminance(&state.prefix, &c), 1.0f, 1e-6);
}

}  // namespace
