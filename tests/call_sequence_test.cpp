// The order of the whole call: which parameters are evaluated, when, and
// which renderer functions run between them. Every ghost word is set, so
// every evaluation shows in the log as an mi_phen_eval call.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>

#include "support/shader_under_test.h"

using namespace test_support;

namespace {

// One row of the table: setup changes a fresh Surface, and expected lists what follows the common
// head. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct SequenceCase {
    const char* name;
    std::function<void(Surface&)> setup;
    const char* expected;
};

// GoogleTest finds this overload by argument type and prints the case's name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// The six evaluations that open every case, whichever path the shader then takes. The trailing
// space lets the rest be appended directly.
const char* const head = "spread tint glossy_depth falloff_start saturation tilt ";

std::string with_head(const char* rest) { return std::string(head) + rest; }

// Sets up the glossy path. With two samples the log shows sample three times: two calls that
// deliver a pair, each followed by a trace, and a third that returns 0 and ends the loop.
void glossy(Surface& s, float spread = 10.0f) {
    s.block.params.spread = spread;
    s.block.params.samples = 2;
}

// Parameter names in these strings stand for evaluations, the other words for renderer calls. A
// parameter that does not appear must not have been evaluated, so a case also fails when the
// shader reads too much.
const SequenceCase cases[] = {
    {"defaults_take_the_mirror", [](Surface&) {}, "reflection_dir trace_reflection use_fresnel"},
    {"negative_spread_takes_the_mirror", [](Surface& s) { glossy(s, -5.0f); },
     "reflection_dir trace_reflection use_fresnel"},
    {"nan_spread_takes_the_mirror", [](Surface& s) { glossy(s, NAN); },
     "reflection_dir trace_reflection use_fresnel"},
    {"glossy_samples_until_the_renderer_stops", [](Surface& s) { glossy(s); },
     "reflection_dir anisotropy samples sample trace_reflection sample trace_reflection sample "
     "use_fresnel"},
    {"spread_180_is_glossy", [](Surface& s) { glossy(s, 180.0f); },
     "reflection_dir anisotropy samples sample trace_reflection sample trace_reflection sample "
     "use_fresnel"},
    {"spread_above_180_is_glossy", [](Surface& s) { glossy(s, 250.0f); },
     "reflection_dir anisotropy samples sample trace_reflection sample trace_reflection sample "
     "use_fresnel"},
    {"glossy_depth_0_takes_the_mirror",
     [](Surface& s) {
         // The spread still asks for glossy rays, so the switch to the mirror comes from the depth
         // limit alone.
         glossy(s);
         s.block.params.glossy_depth = 0;
     },
     "reflection_dir trace_reflection use_fresnel"},
    {"depth_equal_to_glossy_depth_takes_the_mirror",
     [](Surface& s) {
         glossy(s);
         // Glossy rays need a depth below the limit. Reaching it is enough for the mirror, and
         // anisotropy and samples are then not even evaluated.
         s.state.prefix.reflection_depth = 2;
     },
     "reflection_dir trace_reflection use_fresnel"},
    {"negative_glossy_depth_is_glossy_at_any_depth",
     [](Surface& s) {
         glossy(s);
         // A negative limit means no limit, not one that every depth exceeds; the huge depth below
         // would pass any ordinary limit.
         s.block.params.glossy_depth = -1;
         s.state.prefix.reflection_depth = 1000000;
     },
     "reflection_dir anisotropy samples sample trace_reflection sample trace_reflection sample "
     "use_fresnel"},
    {"anisotropy_without_rotation_turns_each_ray_once",
     [](Surface& s) {
         glossy(s);
         // Each ray gets its own matrix and one transform. No matrix is built ahead of samples,
         // because the rotation is left at its default.
         s.block.params.anisotropy = 0.5f;
     },
     "reflection_dir anisotropy rotation rotation_units samples sample matrix_rotate_axis "
     "vector_transform trace_reflection sample matrix_rotate_axis vector_transform trace_reflection "
     "sample use_fresnel"},
    {"rotation_builds_the_turn_once_and_applies_it_per_ray",
     [](Surface& s) {
         glossy(s);
         s.block.params.anisotropy = 0.5f;
         // The matrix_rotate_axis before samples is the rotation's turn, built once. Inside the
         // loop each ray builds one more matrix and goes through two transforms.
         s.block.params.rotation = 30.0f;
     },
     "reflection_dir anisotropy rotation rotation_units matrix_rotate_axis samples sample "
     "matrix_rotate_axis vector_transform vector_transform trace_reflection sample matrix_rotate_axis "
     "vector_transform vector_transform trace_reflection sample use_fresnel"},
    {"nan_anisotropy_is_off",
     [](Surface& s) {
         glossy(s);
         // NaN counts as no anisotropy: rotation and rotation_units are not evaluated and no
         // matrix is built.
         s.block.params.anisotropy = NAN;
     },
     "reflection_dir anisotropy samples sample trace_reflection sample trace_reflection sample "
     "use_fresnel"},
    {"no_tangent_samples_plainly_but_reads_rotation",
     [](Surface& s) {
         glossy(s);
         s.block.params.anisotropy = 0.5f;
         s.block.params.rotation = 30.0f;
         // Rotation and its units are evaluated before the lack of a tangent matters, so they stay
         // in the log although no matrix or transform follows.
         s.state.prefix.derivs = nullptr;
     },
     "reflection_dir anisotropy rotation rotation_units samples sample trace_reflection sample "
     "trace_reflection sample use_fresnel"},
    {"zero_derivative_and_no_bump_basis_has_no_tangent",
     [](Surface& s) {
         glossy(s);
         s.block.params.anisotropy = 0.5f;
         s.derivative = {0.0f, 0.0f, 0.0f};
         // Both sources of a tangent are removed here: the derivative has no length and there is
         // no bump basis to fall back on. The sequence is then the same as with null derivs.
         s.state.prefix.bump_x_list = nullptr;
     },
     "reflection_dir anisotropy rotation rotation_units samples sample trace_reflection sample "
     "trace_reflection sample use_fresnel"},
    {"saturation_other_than_one_asks_for_luminance",
     [](Surface& s) { s.block.params.saturation = 0.5f; },
     "reflection_dir trace_reflection luminance use_fresnel"},
    {"saturation_is_compared_by_its_bits",
     [](Surface& s) { s.block.params.saturation = nextafterf(1.0f, 2.0f); },
     "reflection_dir trace_reflection luminance use_fresnel"},
    {"fresnel_evaluates_weight_then_ior",
     [](Surface& s) { s.block.params.use_fresnel = 1; },
     "reflection_dir trace_reflection use_fresnel fresnel_weight ior fresnel_reflection"},
    {"use_fresnel_2_is_off", [](Surface& s) { s.block.params.use_fresnel = 2; },
     "reflection_dir trace_reflection use_fresnel"},
    {"fresnel_weight_0_leaves_ior_unread",
     [](Surface& s) {
         s.block.params.use_fresnel = 1;
         // A zero weight makes the reflectance irrelevant, so neither the ior evaluation nor the
         // fresnel_reflection call may appear.
         s.block.params.fresnel_weight = 0.0f;
     },
     "reflection_dir trace_reflection use_fresnel fresnel_weight"},
    {"ior_exactly_1_skips_the_renderer",
     [](Surface& s) {
         s.block.params.use_fresnel = 1;
         // The ior has to be evaluated to be compared, so it is in the log, but the
         // fresnel_reflection call after it is skipped.
         s.block.params.ior = 1.0f;
     },
     "reflection_dir trace_reflection use_fresnel fresnel_weight ior"},
    {"tilt_reads_amount_and_scale_before_the_mirror",
     [](Surface& s) { s.block.params.tilt = 1; },
     "tilt_amount tilt_scale reflection_dir trace_reflection use_fresnel"},
    {"falloff_is_set_after_the_mirror_and_restored_last",
     [](Surface& s) { s.block.params.falloff_start = 2.0f; },
     "reflection_dir falloff_range ray_falloff trace_reflection use_fresnel ray_falloff"},
    {"falloff_start_0_is_off", [](Surface& s) { s.block.params.falloff_start = 0.0f; },
     "reflection_dir trace_reflection use_fresnel"},
    {"negative_falloff_start_is_off", [](Surface& s) { s.block.params.falloff_start = -3.0f; },
     "reflection_dir trace_reflection use_fresnel"},
    {"everything_at_once",
     [](Surface& s) {
         // Combines the optional steps to fix their order relative to each other, which the single
         // cases above cannot show.
         glossy(s);
         // Overrides the 2 set by glossy: one pair is traced and the second sample call ends the
         // loop.
         s.block.params.samples = 1;
         // A negative anisotropy is active too and leads to the same matrix and transform calls as
         // a positive one.
         s.block.params.anisotropy = -0.25f;
         s.block.params.rotation = 1.0f;
         s.block.params.rotation_units = 1;
         s.block.params.tilt = 1;
         s.block.params.tilt_amount = 0.1f;
         s.block.params.falloff_start = 1.0f;
         // Any value other than 1 asks for luminance, 0 included. The call comes after the
         // sampling loop has ended.
         s.block.params.saturation = 0.0f;
         s.block.params.use_fresnel = 1;
     },
     "tilt_amount tilt_scale reflection_dir falloff_range ray_falloff anisotropy rotation "
     "rotation_units matrix_rotate_axis samples sample matrix_rotate_axis vector_transform "
     "vector_transform trace_reflection sample luminance use_fresnel fresnel_weight ior "
     "fresnel_reflection ray_falloff"},
};

// Each case binds the full renderer itself, so it does not depend on a handle that an earlier test
// left in the library.
class CallSequence : public testing::TestWithParam<SequenceCase> {
protected:
    void SetUp() override { bind_full_renderer(); }
};

TEST_P(CallSequence, MatchesTheFixedOrder) {
    Surface surface;
    surface.set_all_ghost_words();
    // Runs after the defaults and ghost words are in place, so a case states only what it changes.
    GetParam().setup(surface);
    Color result;
    EXPECT_EQ(surface.shade(&result), 1);
    EXPECT_EQ(call_sequence(surface), with_head(GetParam().expected));
    // Holds on every path, mirror or glossy, with or without Fresnel: the result is opaque.
    EXPECT_EQ(result.a, 1.0f);
}

// The generator names each test after its case, so a failure or a filter shows the case's name and
// not its index.
INSTANTIATE_TEST_SUITE_P(Cases, CallSequence, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

}  // namespace
