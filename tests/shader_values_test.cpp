// The shader's results, bit for bit: the mirror path, parameter evaluation,
// the state put back, and the glossy arithmetic against an independent
// reference over many random sample pairs.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "reference_shader.h"
#include "support/scripted_answers.h"
#include "support/shader_under_test.h"

using namespace test_support;

namespace {

// Compares bit patterns, so 0.0 and -0.0 count as different and a NaN equals one with the same
// bits. Both arguments are evaluated twice, so they must be free of side effects. As a macro it
// reports the line of the caller.
#define EXPECT_SAME_FLOAT(actual, expected) EXPECT_EQ(float_bits(actual), float_bits(expected)) << (actual) << " vs " << (expected)

// Uniform doubles from the generator's bits alone, the same on every platform.
std::vector<std::pair<double, double>> random_pairs(size_t count, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<std::pair<double, double>> pairs;
    for (size_t i = 0; i < count; ++i) {
        // The shift keeps the top 53 of 64 bits, as many as a double holds exactly, and the factor
        // 2^-53 scales them into [0, 1). The largest value is 1 - 2^-53, so 1 itself does not
        // occur. Drawing u and v in separate statements fixes their order; as two arguments of one
        // call they could be drawn either way round.
        double u = static_cast<double>(generator() >> 11) * 0x1p-53;
        double v = static_cast<double>(generator() >> 11) * 0x1p-53;
        pairs.emplace_back(u, v);
    }
    return pairs;
}

class ShaderValues : public testing::Test {
protected:
    void SetUp() override {
        bind_full_renderer();
        recorder_hooks()->mi_sample = scripted_sample;
        recorder_hooks()->mi_trace_reflection = directional_trace;
    }
};

TEST_F(ShaderValues, MirrorIsTintedAndOpaqueWhateverTheRendererWroteIntoA) {
    Surface surface;
    // The expected values are 0.25 * 2, 0.5 * 0.5 and 0.75 * 0. The tint's own a is 0 and the
    // renderer's is 0.125, so a result of 1 can come from neither.
    surface.block.params.tint = {2.0f, 0.5f, 0.0f, 0.0f};
    recorder_hooks()->mi_trace_reflection = [](Color* result, ShadingState*, Vector3*) {
        *result = {0.25f, 0.5f, 0.75f, 0.125f};
        // Reports that nothing was hit, yet the colour written above must still be used.
        return 0;
    };
    Color result = {7, 7, 7, 7};
    EXPECT_EQ(surface.shade(&result), 1);
    EXPECT_SAME_FLOAT(result.r, 0.5f);
    EXPECT_SAME_FLOAT(result.g, 0.25f);
    EXPECT_SAME_FLOAT(result.b, 0.0f);
    EXPECT_SAME_FLOAT(result.a, 1.0f);
}

TEST_F(ShaderValues, DefaultsReturnTheTracedMirrorColour) {
    Surface surface;
    Color result;
    surface.shade(&result);
    // Call 0 asks for the mirror direction and call 1 traces it. The defaults must add no further
    // recorded call, be it for sampling, falloff or evaluation.
    ASSERT_EQ(recorder_call_count(), 2u);
    Vector3 mirror = recorder_call(1)->vector;
    // The ray comes in at 45 degrees in the x-z plane; the mirror leaves at 45.
    EXPECT_NEAR(mirror.x, 0.70710677f, 1e-7);
    EXPECT_EQ(mirror.y, 0.0f);
    EXPECT_NEAR(mirror.z, 0.70710677f, 1e-7);
    // The direction is checked with a tolerance above, but the colour is computed from the very
    // direction that was recorded and can therefore be compared exactly.
    Color expected = directional_colour(mirror);
    EXPECT_SAME_FLOAT(result.r, expected.r);
    EXPECT_SAME_FLOAT(result.g, expected.g);
    EXPECT_SAME_FLOAT(result.b, expected.b);
    EXPECT_SAME_FLOAT(result.a, 1.0f);
}

// One way of setting up the ghost words and what must follow: which tint was used, told from the
// result, and which parameters went through mi_phen_eval, in order.
struct GhostCase {
    const char* name;
    bool offset_set;       // the shader record's ghost offset is non-zero
    bool tint_word;        // the ghost word beside tint is non-zero
    bool eval_returns_null;
    float expected_r;      // traced r 0.25 times the tint that was read
    const char* expected_evaluations;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the struct's
// bytes.
void PrintTo(const GhostCase& c, std::ostream* os) { *os << c.name; }

// mi_phen_eval answers a substitute tint, or null when told to.
Surface* ghost_surface;
// Twice the 2.0 stored in the record, so the result tells which tint was read: 0.25 * 4 = 1.0 or
// 0.25 * 2 = 0.5.
Color substitute_tint = {4.0f, 4.0f, 4.0f, 4.0f};
bool eval_null;
void* tint_substitute_eval(ShadingState*, void* param) {
    if (eval_null) return nullptr;
    // Recognises tint by its address in the surface's block, which is why ghost_surface must point
    // at the current surface before shade runs. Every other parameter is answered with its own
    // address, so its value does not change.
    return param == &ghost_surface->block.params.tint ? static_cast<void*>(&substitute_tint) : param;
}

class GhostEvaluation : public testing::TestWithParam<GhostCase> {
protected:
    void SetUp() override { bind_full_renderer(); }
};

TEST_P(GhostEvaluation, ReadsInPlaceOrThroughTheRenderer) {
    const GhostCase& c = GetParam();
    Surface surface;
    ghost_surface = &surface;
    eval_null = c.eval_returns_null;
    recorder_hooks()->mi_phen_eval = tint_substitute_eval;
    surface.block.params.tint = {2.0f, 2.0f, 2.0f, 2.0f};
    // Ghost words set for tint and spread only; the offset decides whether
    // they are looked at at all.
    if (c.tint_word) surface.set_ghost_word(&surface.block.params.tint, 1);
    // Set in every case, so that spread shows up as evaluated wherever the offset is in force. The
    // word's value does not matter as long as it is not zero.
    surface.set_ghost_word(&surface.block.params.spread, 5);
    // Comes after the words are set: they stay in the block, but with an offset of 0 no evaluation
    // may happen.
    if (!c.offset_set) surface.record.ghost_offset = 0;
    Color result;
    surface.shade(&result);
    EXPECT_SAME_FLOAT(result.r, c.expected_r);
    // Joins the names in call order, so the comparison also fails on a repeated evaluation or on
    // tint being asked for before spread.
    std::string evaluations;
    for (size_t i = 0; i < recorder_call_count(); ++i) {
        if (recorder_call(i)->function != recorded_mi_phen_eval) continue;
        if (!evaluations.empty()) evaluations += ' ';
        evaluations += parameter_name(&surface.block.params, recorder_call(i)->param);
    }
    EXPECT_EQ(evaluations, c.expected_evaluations);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GhostEvaluation,
    testing::Values(GhostCase{"ghost_word_routes_through_phen_eval", true, true, false, 1.0f, "spread tint"},
                    GhostCase{"zero_ghost_word_reads_in_place", true, false, false, 0.5f, "spread"},
                    GhostCase{"zero_ghost_offset_never_asks", false, true, false, 0.5f, ""},
                    GhostCase{"null_answer_reads_the_record", true, true, true, 0.5f, "spread tint"}),
    [](const testing::TestParamInfo<GhostCase>& info) { return info.param.name; });

struct TiltCase {
    const char* name;
    Vector3 normal;
    float amount, scale;
};

void PrintTo(const TiltCase& c, std::ostream* os) { *os << c.name; }

class Tilt : public testing::TestWithParam<TiltCase> {
protected:
    void SetUp() override {
        bind_full_renderer();
        recorder_hooks()->mi_trace_reflection = directional_trace;
    }
};

TEST_P(Tilt, TracesWithTheTiltedNormalAndPutsTheExactBitsBack) {
    const TiltCase& c = GetParam();
    Surface surface;
    surface.state.prefix.normal = c.normal;
    surface.block.params.tilt = -7;  // any non-zero value
    surface.block.params.tilt_amount = c.amount;
    surface.block.params.tilt_scale = c.scale;
    Color result;
    surface.shade(&result);

    // Worked out after shade, so it takes the normal that was put back as its starting point. The
    // pair list can be empty because this surface stays on the mirror path.
    reference::Expectation expected = reference::glintwork(surface.block.params, surface.state, {}, directional_colour);
    // The tilted normal is in the state while the renderer works.
    StandinState tilted = surface.state;
    // This copy only serves to tell whether the tilted normal is exactly zero; the lengths below
    // come from what the recorder saw. For the cancelling case it is -1.5 * 0.5 + 0.75 = 0.
    tilted.prefix.normal.y = c.amount * c.scale + c.normal.y;
    ASSERT_GE(recorder_call_count(), 2u);
    // The recorder noted the normal at the time of the call, which is the one view of the tilted
    // normal left once shade has put the old one back.
    const RecordedCall* mirror_call = recorder_call(0);
    EXPECT_EQ(mirror_call->function, recorded_mi_reflection_dir);
    float length = sqrtf(mirror_call->normal.x * mirror_call->normal.x + mirror_call->normal.y * mirror_call->normal.y +
                         mirror_call->normal.z * mirror_call->normal.z);
    if (tilted.prefix.normal.x == 0 && tilted.prefix.normal.y == 0 && tilted.prefix.normal.z == 0) {
        EXPECT_EQ(length, 0.0f);  // a zero normal stays zero
    } else {
        EXPECT_NEAR(length, 1.0f, 1e-6);
    }
    EXPECT_SAME_FLOAT(result.r, expected.result.r);
    EXPECT_SAME_FLOAT(result.g, expected.result.g);
    EXPECT_SAME_FLOAT(result.b, expected.result.b);
    // A plain comparison would take 0.0 for -0.0, so the bits are compared. One case has -0.0 in x
    // for this purpose.
    EXPECT_EQ(float_bits(surface.state.prefix.normal.x), float_bits(c.normal.x));
    EXPECT_EQ(float_bits(surface.state.prefix.normal.y), float_bits(c.normal.y));
    EXPECT_EQ(float_bits(surface.state.prefix.normal.z), float_bits(c.normal.z));
}

// The normal (0.3, 0.2, 0.9) has a length of about 0.97, so the two cases that add nothing to y
// still show whether it was normalised. For tilts_y the normal (0, 0.15, 1) is scaled to a y of
// about 0.148.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tilt,
    testing::Values(TiltCase{"zero_amount_still_renormalises", {0.3f, 0.2f, 0.9f}, 0.0f, 1.0f},
                    TiltCase{"zero_scale_still_renormalises", {0.3f, 0.2f, 0.9f}, 0.5f, 0.0f},
                    TiltCase{"tilts_y", {0.0f, 0.0f, 1.0f}, 0.3f, 0.5f},
                    TiltCase{"cancelling_y_leaves_a_zero_normal", {0.0f, 0.75f, 0.0f}, -1.5f, 0.5f},
                    TiltCase{"negative_zero_comes_back", {-0.0f, 0.1f, 0.99498743f}, 0.25f, 2.0f}),
    [](const testing::TestParamInfo<TiltCase>& info) { return info.param.name; });

// The falloff the renderer holds while tracing.
double traced_falloff_start, traced_falloff_stop;
// Reads the falloff from the state at the moment of the trace, since it has been exchanged back by
// the time shade returns.
int falloff_watching_trace(Color* result, ShadingState* state, Vector3*) {
    traced_falloff_start = standin_state(state)->falloff_start;
    traced_falloff_stop = standin_state(state)->falloff_stop;
    *result = {1, 1, 1, 1};
    return 1;
}

TEST_F(ShaderValues, FalloffIsSetForTheTraceAndExchangedBack) {
    Surface surface;
    surface.state.falloff_start = 5.0;
    surface.state.falloff_stop = 50.0;
    surface.block.params.falloff_start = 0.1f;
    surface.block.params.falloff_range = 0.2f;
    recorder_hooks()->mi_trace_reflection = falloff_watching_trace;
    Color result;
    surface.shade(&result);
    const double start = static_cast<double>(0.1f);
    // The sum is formed in double from the two widened floats. Adding them as floats first would
    // round differently and fail the exact comparison.
    const double stop = static_cast<double>(0.2f) + start;
    EXPECT_EQ(traced_falloff_start, start);
    EXPECT_EQ(traced_falloff_stop, stop);
    EXPECT_EQ(surface.state.falloff_start, 5.0);
    EXPECT_EQ(surface.state.falloff_stop, 50.0);
    // The mirror direction, the falloff being set, the trace, and the falloff being exchanged
    // back, in that order. Call 3 must therefore carry the caller's own 5 and 50.
    ASSERT_EQ(recorder_call_count(), 4u);
    EXPECT_EQ(recorder_call(1)->start, start);
    EXPECT_EQ(recorder_call(1)->stop, stop);
    EXPECT_EQ(recorder_call(3)->start, 5.0);
    EXPECT_EQ(recorder_call(3)->stop, 50.0);
}

TEST_F(ShaderValues, ZeroFalloffRangeStopsWhereItStarts) {
    Surface surface;
    // The range stays at its default of zero, so the stop is 0 + 3.5. The start alone is enough
    // for the falloff to be set. 3.5 is exact in a float, so the checks need no cast.
    surface.block.params.falloff_start = 3.5f;
    recorder_hooks()->mi_trace_reflection = falloff_watching_trace;
    Color result;
    surface.shade(&result);
    EXPECT_EQ(traced_falloff_start, 3.5);
    EXPECT_EQ(traced_falloff_stop, 3.5);
}

// pairs is both the number of random pairs and the sample count. The test sets samples after setup
// has run, so a setup cannot choose its own.
struct ExactCase {
    const char* name;
    std::function<void(Surface&)> setup;
    size_t pairs;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExactGlossy : public testing::TestWithParam<ExactCase> {
protected:
    void SetUp() override {
        bind_full_renderer();
        recorder_hooks()->mi_sample = scripted_sample;
        recorder_hooks()->mi_trace_reflection = directional_trace;
    }
};

// Every traced direction and the result equal the reference bit for bit.
// Over hundreds of random pairs this also catches a compiler that drops a
// float rounding in the sphere point.
TEST_P(ExactGlossy, EqualsTheReferenceBitForBit) {
    const ExactCase& c = GetParam();
    Surface surface;
    surface.block.params.spread = 25.0f;
    c.setup(surface);
    surface.block.params.samples = static_cast<int32_t>(c.pairs);
    // Seeded from the count, so a case sees the same pairs on each run, and cases of equal size
    // share one sequence.
    scripted_pairs = random_pairs(c.pairs, 0x5eed0000u + c.pairs);

    reference::Expectation expected =
        reference::glintwork(surface.block.params, surface.state, scripted_pairs, directional_colour);
    Color result;
    surface.shade(&result);

    std::vector<Vector3> traced = traced_directions();
    // Stops the test on a mismatch, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(traced.size(), expected.directions.size());
    int wrong = 0;
    for (size_t i = 0; i < traced.size(); ++i) {
        const Vector3& a = traced[i];
        const Vector3& e = expected.directions[i];
        if (float_bits(a.x) != float_bits(e.x) || float_bits(a.y) != float_bits(e.y) || float_bits(a.z) != float_bits(e.z)) {
            // Counts each wrong ray but describes the first three only, which keeps a failure over
            // a thousand rays readable.
            if (++wrong <= 3)
                ADD_FAILURE() << "ray " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ") expected ("
                              << e.x << ", " << e.y << ", " << e.z << ")";
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << traced.size() << " rays";
    EXPECT_SAME_FLOAT(result.r, expected.result.r);
    EXPECT_SAME_FLOAT(result.g, expected.result.g);
    EXPECT_SAME_FLOAT(result.b, expected.result.b);
    EXPECT_SAME_FLOAT(result.a, 1.0f);
}

// Each case starts from a spread of 25. At 180 the mirror's weight is 0 and the rays are the
// sphere points themselves, while the tiny spread weighs the sphere point by about 5.6e-6 and
// stays close to the mirror.
const ExactCase exact_cases[] = {
    {"isotropic", [](Surface&) {}, 1024},
    {"spread_180_samples_the_whole_sphere", [](Surface& s) { s.block.params.spread = 180.0f; }, 256},
    {"spread_above_180_points_away", [](Surface& s) { s.block.params.spread = 250.0f; }, 256},
    {"tiny_spread", [](Surface& s) { s.block.params.spread = 1e-3f; }, 64},
    {"anisotropic", [](Surface& s) { s.block.params.anisotropy = 1.0f; }, 512},
    {"anisotropic_turned_in_degrees",
     [](Surface& s) {
         s.block.params.anisotropy = 0.7f;
         s.block.params.rotation = 45.0f;
         // The reference treats every unit other than 1 as degrees, so this turns by 45 /
         // 57.29578, about 0.785 radians.
         s.block.params.rotation_units = 2;
     },
     512},
    {"anisotropic_turned_in_half_turns",
     [](Surface& s) {
         // A negative value reverses the correction, so rays turn the opposite way relative to the
         // tangent. The rotation of 0.25 / 0.318301 is again about 0.785 radians.
         s.block.params.anisotropy = -0.3f;
         s.block.params.rotation = 0.25f;
         s.block.params.rotation_units = 1;
     },
     256},
    {"skewed_derivative_is_projected",
     [](Surface& s) {
         s.derivative = {0.3f, 0.8f, 0.6f};
         s.block.params.anisotropy = 0.9f;
         s.block.params.rotation = -20.0f;
     },
     256},
    {"zero_derivative_takes_the_bump_basis",
     [](Surface& s) {
         // The -0.0 compares equal to zero, so the whole vector counts as zero and bump_x becomes
         // the tangent.
         s.derivative = {0.0f, -0.0f, 0.0f};
         s.bump_x = {0.2f, 0.9f, 0.1f};
         s.block.params.anisotropy = 0.6f;
     },
     128},
    {"nan_component_counts_as_zero_for_the_tangent",
     [](Surface& s) {
         s.derivative = {NAN, 0.0f, 0.0f};
         s.bump_x = {0.0f, 1.0f, 0.0f};
         s.block.params.anisotropy = 0.6f;
     },
     64},
    {"short_derivative_is_still_used",
     [](Surface& s) {
         // Any non-zero component is enough to keep the derivative, however short it is. The
         // squares add up to about 5e-40, a subnormal float, so treating subnormals as zero would
         // change how the tangent is normalised.
         s.derivative = {1e-20f, 2e-20f, 0.0f};
         s.block.params.anisotropy = 0.5f;
     },
     64},
    {"modifiers_on_a_glossy_lobe",
     [](Surface& s) {
         s.block.params.anisotropy = 0.4f;
         s.block.params.rotation = 10.0f;
         s.block.params.tilt = 1;
         s.block.params.tilt_amount = 0.2f;
         s.block.params.tilt_scale = 0.7f;
         s.block.params.saturation = 0.3f;
         s.block.params.use_fresnel = 1;
         s.block.params.fresnel_weight = 0.5f;
         s.block.params.ior = 1.8f;
         s.block.params.tint = {0.9f, 0.7f, 1.3f, 0.0f};
     },
     128},
    {"saturation_beyond_one_and_below_zero",
     [](Surface& s) {
         // Mixes -0.6 of the colour with 1.6 of its luminance: a component of 1 at a luminance of
         // 0.5 becomes 0.2. Neither weight is clamped to the range from 0 to 1.
         s.block.params.saturation = -0.6f;
         s.block.params.tint = {1.1f, 1.0f, 0.9f, 1.0f};
     },
     32},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExactGlossy, testing::ValuesIn(exact_cases),
                         [](const testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

TEST_F(ShaderValues, MirrorModifiersEqualTheReference) {
    Surface surface;
    surface.block.params.saturation = 1.7f;
    surface.block.params.use_fresnel = 1;
    // At full weight the factor is the reflection itself, with no constant part to hide an error
    // in it. The saturation of 1.7 likewise gives the luminance a weight of -0.7.
    surface.block.params.fresnel_weight = 1.0f;
    surface.block.params.ior = 1.33f;
    surface.block.params.tint = {0.5f, 0.25f, 2.0f, 9.0f};
    reference::Expectation expected = reference::glintwork(surface.block.params, surface.state, {}, directional_colour);
    Color result;
    surface.shade(&result);
    EXPECT_SAME_FLOAT(result.r, expected.result.r);
    EXPECT_SAME_FLOAT(result.g, expected.result.g);
    EXPECT_SAME_FLOAT(result.b, expected.result.b);
}

TEST_F(ShaderValues, ZeroSamplesAverageToBlackNotNaN) {
    Surface surface;
    surface.block.params.spread = 30.0f;
    surface.block.params.samples = 0;
    // Starting from NaN covers two failures at once: a component left unwritten and a division of
    // 0 by 0.
    Color result = {NAN, NAN, NAN, NAN};
    surface.shade(&result);
    EXPECT_SAME_FLOAT(result.r, 0.0f);
    EXPECT_SAME_FLOAT(result.g, 0.0f);
    EXPECT_SAME_FLOAT(result.b, 0.0f);
    EXPECT_SAME_FLOAT(result.a, 1.0f);
}

// After three pairs the renderer lowers the count to 2 and stops.
int lowering_sample(double* sample, int* instance, ShadingState*, unsigned, unsigned* n) {
    // Three pairs have been handed out by the fourth call. The hook advances *instance itself
    // below, so this test depends on the shader passing the same counter each time.
    if (*instance == 3) {
        *n = 2;
        return 0;
    }
    sample[0] = 0.5;
    sample[1] = 0.5;
    ++*instance;
    return 1;
}

TEST_F(ShaderValues, AverageDividesByTheCountTheRendererLeft) {
    Surface surface;
    surface.block.params.spread = 30.0f;
    surface.block.params.samples = 16;
    recorder_hooks()->mi_sample = lowering_sample;
    // These values and their sums of 3, 1.5 and 0.75 are exact in binary, so the averages can be
    // compared by their bits. Dividing by the 16 asked for would give 0.1875 in r, and by the
    // three rays traced 1.0.
    recorder_hooks()->mi_trace_reflection = [](Color* result, ShadingState*, Vector3*) {
        *result = {1.0f, 0.5f, 0.25f, 1.0f};
        return 1;
    };
    Color result;
    surface.shade(&result);
    // Three rays summed, divided by the lowered count of 2.
    EXPECT_SAME_FLOAT(result.r, 1.5f);
    EXPECT_SAME_FLOAT(result.g, 0.75f);
    EXPECT_SAME_FLOAT(result.b, 0.375f);
}

}  // namespace
