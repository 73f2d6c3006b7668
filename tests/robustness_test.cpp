// Bad input a renderer or a scene can really send, one table row each: NaN,
// infinities and negative values in every float parameter, sample counts the
// renderer cuts short, depths and normals out of range, missing state lists,
// renderer modules that lack a function, a second module handle. Every row
// must return 1, give the state back bit for bit (normal and falloff), set
// a = 1, evaluate no parameter twice, and give the result it should.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "glintwork/parameters.h"
#include "reference_shader.h"
#include "support/scripted_answers.h"
#include "support/shader_under_test.h"

using namespace test_support;

namespace {

const float nan_value = std::numeric_limits<float>::quiet_NaN();
const float inf_value = std::numeric_limits<float>::infinity();

// The length goes with the sample count in everything_on and the starting value of delivered, both
// 8. stopping_sample indexes this list with no bound but delivered, so shortening it means
// lowering that too.
const std::vector<std::pair<double, double>> eight_pairs = {
    {0.1, 0.7}, {0.35, 0.2}, {0.6, 0.9}, {0.85, 0.45}, {0.2, 0.05}, {0.45, 0.6}, {0.7, 0.3}, {0.95, 0.8}};

// Every step on, so that a bad value anywhere reaches the code that reads it.
ShaderParams everything_on() {
    ShaderParams p = default_params();
    p.spread = 20.0f;
    p.samples = 8;
    p.glossy_depth = 2;
    p.falloff_start = 1.0f;
    p.falloff_range = 2.0f;
    p.tint = {0.9f, 0.8f, 0.7f, 1.0f};
    p.saturation = 0.5f;
    p.use_fresnel = 1;
    p.ior = 1.5f;
    p.fresnel_weight = 0.5f;
    p.tilt = 1;
    p.tilt_amount = 0.2f;
    p.tilt_scale = 1.0f;
    p.anisotropy = 0.5f;
    p.rotation = 30.0f;
    return p;
}

// Two NaNs match whatever their sign and payload, because arithmetic does not promise particular
// NaN bits. Everything else is compared by its bits, so 0.0 and -0.0 differ.
bool same(float a, float b) {
    if (isnan(a) && isnan(b)) return true;
    return memcmp(&a, &b, sizeof a) == 0;
}

// What the reference gives for the surface as it stands before the call.
Color reference_result(const Surface& surface) {
    // The table test calls this after shade, so it relies on the state having been put back. It
    // feeds all eight pairs whatever delivered and lowered_to say, so a row that changes those may
    // need an expect of its own. The lambda captures nothing and so converts to the plain function
    // pointer TraceFunction asks for.
    return reference::glintwork(surface.block.params, surface.state, eight_pairs,
                                [](const Vector3& d) { return directional_colour(d); })
        .result;
}

// Leaves a out: the alpha passed in expected is not compared, and the table test checks it
// separately.
void expect_colour(const Color& actual, const Color& expected) {
    EXPECT_TRUE(same(actual.r, expected.r)) << actual.r << " against " << expected.r;
    EXPECT_TRUE(same(actual.g, expected.g)) << actual.g << " against " << expected.g;
    EXPECT_TRUE(same(actual.b, expected.b)) << actual.b << " against " << expected.b;
}

// Rows fill this aggregate by position, so a row that brings its own expect has to spell out the
// module too, even when it is the default one.
struct BadInput {
    std::string name;
    std::function<void(Surface&)> prepare;  // parameters, state, renderer hooks
    // The name is more than a lookup key: for a value other than this one the test cuts off
    // "standin_without_" and expects the rest to be the function reported as missing.
    std::string module = "standin_renderer";
    // Null: the reference's result for the prepared surface.
    std::function<void(const Color&, const Surface&)> expect = nullptr;
};

// googletest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the row.
std::ostream& operator<<(std::ostream& out, const BadInput& row) { return out << row.name; }

// The offset counts bytes from the start of ShaderParams, as set_float expects it.
struct FloatField {
    std::string name;
    size_t offset;
};
// Every float of the record: the scalars, and each component of a color.
std::vector<FloatField> float_fields() {
    std::vector<FloatField> fields;
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        size_t offset = glintwork::parameter_offset(i);
        if (p.type == glintwork::ParameterType::scalar) fields.push_back({p.name, offset});
        // A color is four floats in a row, so for tint k = 2 yields the name tint_b at 8 bytes
        // past the start of tint. Parameters of other types match neither branch and get no row.
        if (p.type == glintwork::ParameterType::color)
            for (size_t k = 0; k < 4; ++k) fields.push_back({std::string(p.name) + "_" + "rgba"[k], offset + 4 * k});
    }
    return fields;
}

void set_float(Surface& s, size_t offset, float value) {
    // memcpy writes the float at a byte offset without casting to a float pointer. The offset must
    // leave room for a whole float inside the record.
    memcpy(reinterpret_cast<char*>(&s.block.params) + offset, &value, sizeof value);
}

// The renderer delivers `delivered` pairs of the eight, then stops; with
// lowered_to >= 0 it also lowers the count to that.
int delivered = 8;
// These two are globals because the sampling hook is a plain function with no argument for test
// data. SetUp resets both before each row, and prepare may then change them.
long lowered_to = -1;
// Follows the sampling protocol: *instance counts the pairs handed out so far, 1 means a pair was
// written, and 0 ends the loop.
int stopping_sample(double* sample, int* instance, ShadingState*, unsigned, unsigned* n) {
    unsigned i = static_cast<unsigned>(*instance);
    if (i >= *n || i >= static_cast<unsigned>(delivered)) {
        // Lowers the count only when stopping short of it. With 8 wanted and 8 delivered, i equals
        // *n and the count stays.
        if (i < *n && lowered_to >= 0) *n = static_cast<unsigned>(lowered_to);
        return 0;
    }
    sample[0] = eight_pairs[i].first;
    sample[1] = eight_pairs[i].second;
    *instance = static_cast<int>(i + 1);
    return 1;
}

void expect_black(const Color& c, const Surface&) { expect_colour(c, {0.0f, 0.0f, 0.0f, 1.0f}); }

std::vector<BadInput> bad_inputs() {
    std::vector<BadInput> rows;
    const struct {
        const char* name;
        float value;
    } bad_values[] = {{"nan", nan_value}, {"inf", inf_value}, {"minus_inf", -inf_value}, {"negative", -1.5f}};
    for (const FloatField& field : float_fields())
        for (const auto& bad : bad_values) {
            // Copied into locals so that the lambda can capture them by value: prepare runs long
            // after this loop has ended.
            size_t offset = field.offset;
            float value = bad.value;
            rows.push_back({field.name + "_" + bad.name,
                            [offset, value](Surface& s) { set_float(s, offset, value); }});
        }

    rows.push_back({"huge_samples_renderer_stops_and_lowers_the_count", [](Surface& s) {
                        // Read as unsigned, -1 asks for 4294967295 samples. The hook stops at i =
                        // 8 and sets the count to 8, so the result must equal that of a surface
                        // that asked for 8.
                        s.block.params.samples = -1;
                        lowered_to = 8;
                    },
                    "standin_renderer", [](const Color& c, const Surface& s) {
                        // A fresh surface will do because this row changes parameters only, and
                        // the reference does not read the falloff kept in the state.
                        Surface eight;
                        eight.block.params = s.block.params;
                        eight.block.params.samples = 8;
                        expect_colour(c, reference_result(eight));
                    }});
    // Eight rays are summed but the divisor stays at the full count, so the colour is nearly
    // black. The reference does the same: it stops at the end of its pairs and divides by n.
    rows.push_back({"huge_samples_renderer_stops_and_keeps_the_count",
                    [](Surface& s) { s.block.params.samples = INT32_MAX; }});
    // Three rays have been traced and summed by the time the count becomes 0, so the average has
    // to skip the division and not just rely on an empty sum.
    rows.push_back({"renderer_stops_and_lowers_the_count_to_zero", [](Surface&) {
                        delivered = 3;
                        lowered_to = 0;
                    },
                    "standin_renderer", expect_black});
    rows.push_back({"zero_samples", [](Surface& s) { s.block.params.samples = 0; }, "standin_renderer",
                    expect_black});
    rows.push_back({"negative_glossy_depth_samples_at_any_depth", [](Surface& s) {
                        s.block.params.glossy_depth = -1;
                        s.state.prefix.reflection_depth = 1000;
                    },
                    "standin_renderer", [](const Color& c, const Surface& s) {
                        size_t samples = 0;
                        for (size_t i = 0; i < recorder_call_count(); ++i)
                            samples += recorder_call(i)->function == recorded_mi_sample;
                        // Eight calls deliver a pair, and the ninth returns 0 and ends the loop.
                        EXPECT_EQ(samples, 9u);
                        expect_colour(c, reference_result(s));
                    }});
    // As unsigned, -1 is the largest depth there is and fails against the glossy_depth of 2.
    rows.push_back({"negative_reflection_depth_takes_the_mirror",
                    [](Surface& s) { s.state.prefix.reflection_depth = -1; }});
    // The tilt adds 0.2 * 1.0 to y, so the zero normal becomes (0, 0.2, 0) and then (0, 1, 0). The
    // untilted row keeps it at zero all the way through.
    rows.push_back({"zero_normal_tilted", [](Surface& s) { s.state.prefix.normal = {0.0f, 0.0f, 0.0f}; }});
    rows.push_back({"zero_normal_untilted", [](Surface& s) {
                        s.state.prefix.normal = {0.0f, 0.0f, 0.0f};
                        s.block.params.tilt = 0;
                    }});
    // A NaN length skips the normalising, and the NaN then spreads into the colour, where same()
    // accepts it. The state check still wants the NaN's exact bits back in the normal.
    rows.push_back({"nan_normal", [](Surface& s) { s.state.prefix.normal = {nan_value, 0.0f, 1.0f}; }});
    rows.push_back({"null_derivative_list", [](Surface& s) { s.state.prefix.derivs = nullptr; }});
    // The derivative list is there but its vector is zero, which sends the search to the bump
    // list. Finding that null leaves no tangent, so the lobe must come out as if anisotropy were
    // off.
    rows.push_back({"zero_derivative_and_null_bump_list", [](Surface& s) {
                        s.derivative = {0.0f, 0.0f, 0.0f};
                        s.state.prefix.bump_x_list = nullptr;
                    }});
    rows.push_back({"null_derivative_and_bump_lists", [](Surface& s) {
                        s.state.prefix.derivs = nullptr;
                        s.state.prefix.bump_x_list = nullptr;
                    }});
    rows.push_back({"derivative_along_the_normal", [](Surface& s) { s.derivative = {0.0f, 0.0f, 3.0f}; }});

    // A renderer without one function: the stub answers 0, null or 0.0f.
    for (const char* name : {"mi_ray_falloff", "mi_phen_eval"})
        rows.push_back({std::string("without_") + name, [](Surface&) {}, std::string("standin_without_") + name});
    rows.push_back({"without_mi_trace_reflection", [](Surface&) {}, "standin_without_mi_trace_reflection",
                    expect_black});
    // The stub's 0 ends the sampling loop on the first call, so no ray is traced and an empty sum
    // is averaged.
    rows.push_back({"without_mi_sample", [](Surface&) {}, "standin_without_mi_sample", expect_black});
    rows.push_back({"without_mi_trace_reflection_mirror", [](Surface& s) { s.block.params.spread = 0.0f; },
                    "standin_without_mi_trace_reflection", expect_black});
    // Luminance 0: each component scaled by the saturation alone.
    rows.push_back({"without_mi_luminance", [](Surface&) {}, "standin_without_mi_luminance",
                    [](const Color& c, const Surface& s) {
                        // With a luminance of 0 the step reduces to saturation * colour. The same
                        // surface at saturation 1 skips that step, so half of its result is the
                        // expected value.
                        Surface whole;
                        whole.block.params = s.block.params;
                        whole.block.params.saturation = 1.0f;
                        Color full = reference_result(whole);
                        // Guards the comparisons below: if the full colour were black, a black
                        // result would pass them too.
                        EXPECT_GT(full.r, 0.0f);
                        EXPECT_NEAR(c.r, 0.5f * full.r, 1e-6f);
                        EXPECT_NEAR(c.g, 0.5f * full.g, 1e-6f);
                        EXPECT_NEAR(c.b, 0.5f * full.b, 1e-6f);
                    }});
    // Fresnel 0: the factor is 1 - weight.
    rows.push_back({"without_mi_fresnel_reflection", [](Surface&) {}, "standin_without_mi_fresnel_reflection",
                    [](const Color& c, const Surface& s) {
                        // With the reflection at 0 the factor is 0 * 0.5 + (1 - 0.5) = 0.5, while
                        // this surface, with fresnel off, has a factor of 1.
                        Surface no_fresnel;
                        no_fresnel.block.params = s.block.params;
                        no_fresnel.block.params.use_fresnel = 0;
                        Color unweighted = reference_result(no_fresnel);
                        EXPECT_NEAR(c.r, 0.5f * unweighted.r, 1e-6f);
                        EXPECT_NEAR(c.g, 0.5f * unweighted.g, 1e-6f);
                        EXPECT_NEAR(c.b, 0.5f * unweighted.b, 1e-6f);
                    }});
    for (const char* name : {"mi_reflection_dir", "mi_vector_transform", "mi_matrix_rotate_axis"})
        rows.push_back({std::string("without_") + name, [](Surface&) {}, std::string("standin_without_") + name,
                        [](const Color& c, const Surface&) {
                            EXPECT_TRUE(isfinite(c.r) && isfinite(c.g) && isfinite(c.b));
                        }});
    return rows;
}

class BadInputs : public testing::TestWithParam<BadInput> {
protected:
    void SetUp() override {
        bind_full_renderer();
        delivered = 8;
        lowered_to = -1;
        scripted_pairs = eight_pairs;
        recorder_hooks()->mi_sample = stopping_sample;
        recorder_hooks()->mi_trace_reflection = directional_trace;
    }
};

TEST_P(BadInputs, ReturnOneRestoreTheStateAndGiveTheirResult) {
    const BadInput& row = GetParam();
    Surface surface;
    surface.block.params = everything_on();
    // Differ from the 1.0 and 3.0 that the parameters ask for during the trace, so a falloff that
    // is not put back shows in the comparison of the states.
    surface.state.falloff_start = 7.0;
    surface.state.falloff_stop = 9.0;
    // Runs after everything_on so that the row's bad value is the one that stays.
    row.prepare(surface);
    // Every evaluation goes through mi_phen_eval, where the log can count it.
    surface.set_all_ghost_words();
    shader_library().set_module_handle(renderer_module(row.module));

    StandinState before;
    // memcpy takes the padding bytes along. Plain assignment need not copy them, and the memcmp
    // below compares every byte.
    memcpy(&before, &surface.state, sizeof before);
    // No row expects 5, so a component the shader fails to write stands out.
    Color result = {5.0f, 5.0f, 5.0f, 5.0f};
    testing::internal::CaptureStderr();
    int returned = surface.shade(&result);
    std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ(returned, 1);
    EXPECT_EQ(memcmp(&before, &surface.state, sizeof before), 0) << "normal or falloff not put back";
    EXPECT_TRUE(same(result.a, 1.0f));
    // Counts evaluations by parameter name. A parameter that was not evaluated has no entry, so
    // the check is for repeats and not for omissions.
    std::map<std::string, int> evaluations;
    for (size_t i = 0; i < recorder_call_count(); ++i)
        if (recorder_call(i)->function == recorded_mi_phen_eval)
            ++evaluations[parameter_name(&surface.block.params, recorder_call(i)->param)];
    for (const auto& [name, count] : evaluations) EXPECT_EQ(count, 1) << name << " evaluated " << count << " times";
    // For standin_without_mi_sample this leaves mi_sample, and the diagnostics must name it in
    // quotes. With the whole renderer they must be empty.
    if (row.module != "standin_renderer") {
        std::string missing = row.module.substr(strlen("standin_without_"));
        EXPECT_NE(diagnostics.find("dlsym failed on \"" + missing + "\""), std::string::npos) << diagnostics;
    } else {
        EXPECT_EQ(diagnostics, "");
    }

    if (row.expect) {
        row.expect(result, surface);
    } else {
        expect_colour(result, reference_result(surface));
    }
}

// googletest requires these names to be unique and made of letters, digits and underscores, so new
// rows have to be named accordingly.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs, testing::ValuesIn(bad_inputs()),
                         [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// A renderer may hand its module over more than once: the same module again
// changes nothing; another one is bound afresh, with nothing of the first.
TEST(SecondModuleHandle, SameModuleAgainAndThenAWholeOneAfterAPartialOne) {
    bind_full_renderer();
    recorder_hooks()->mi_trace_reflection = directional_trace;
    Surface surface;
    Color first = {}, again = {}, repaired = {};
    EXPECT_EQ(shader_library().set_module_handle(renderer_module("standin_renderer")), 0);
    surface.shade(&first);
    EXPECT_EQ(shader_library().set_module_handle(renderer_module("standin_renderer")), 0);
    surface.shade(&again);
    expect_colour(again, first);

    EXPECT_EQ(shader_library().set_module_handle(renderer_module("standin_without_mi_trace_reflection")), 0);
    testing::internal::CaptureStderr();
    Color partial = {};
    surface.shade(&partial);
    // The partial module must complain here and the whole one below must stay silent, which shows
    // that the stub bound for the missing function did not survive the second binding.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shader_library().set_module_handle(renderer_module("standin_renderer")), 0);
    testing::internal::CaptureStderr();
    surface.shade(&repaired);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_colour(repaired, first);
    expect_colour(partial, {0.0f, 0.0f, 0.0f, 1.0f});
}

}  // namespace

namespace {

// Leaves a pattern on the stack below the caller, where the shader's own
// frame will lie, so that a local read before anything wrote it shows.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void paint_stack() {
    // volatile keeps the compiler from dropping writes to an array that is about to vanish, and
    // noinline gives the array a frame of its own, which is free again when the function returns.
    // Four of these bytes read as a float give about 1.5e16, nothing like a direction.
    volatile unsigned char area[32768];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = 0x5a;
}

std::vector<Vector3> directions_after_painting(Surface& surface) {
    recorder_reset();
    recorder_hooks()->mi_trace_reflection = directional_trace;
    recorder_hooks()->mi_sample = scripted_sample;
    scripted_pairs = eight_pairs;
    Color result;
    // Has to come directly before shade, since another call in between could overwrite part of the
    // painted area.
    paint_stack();
    surface.shade(&result);
    return traced_directions();
}

// Without mi_reflection_dir the mirror direction is the zero vector; without
// mi_matrix_rotate_axis every turn is the identity, and without
// mi_vector_transform no ray is turned: the lobe is then exactly the one
// without anisotropy. None of it may come from whatever the stack held.
TEST(MissingFunctions, LeaveTheirLocalsAtZeroOrIdentity) {
    shader_library().set_module_handle(renderer_module("standin_without_mi_reflection_dir"));
    // Captured just to keep the expected complaints out of the output. googletest allows one
    // capture of stderr at a time, so each needs its GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    Surface mirror;
    std::vector<Vector3> traced = directions_after_painting(mirror);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].x, 0.0f);
    EXPECT_EQ(traced[0].y, 0.0f);
    EXPECT_EQ(traced[0].z, 0.0f);

    // The whole renderer with anisotropy left off supplies the lobe that both partial renderers
    // must reproduce.
    shader_library().set_module_handle(renderer_module("standin_renderer"));
    Surface plain;
    plain.block.params.spread = 30.0f;
    plain.block.params.samples = 8;
    std::vector<Vector3> expected = directions_after_painting(plain);
    ASSERT_EQ(expected.size(), 8u);

    for (const char* module : {"standin_without_mi_matrix_rotate_axis", "standin_without_mi_vector_transform"}) {
        shader_library().set_module_handle(renderer_module(module));
        Surface turned;
        turned.block.params.spread = 30.0f;
        turned.block.params.samples = 8;
        // Non-zero anisotropy and rotation make the shader take both turning steps, so each
        // missing function is really needed.
        turned.block.params.anisotropy = 0.8f;
        turned.block.params.rotation = 40.0f;
        testing::internal::CaptureStderr();
        std::vector<Vector3> actual = directions_after_painting(turned);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(actual.size(), expected.size()) << module;
        for (size_t i = 0; i < actual.size(); ++i) {
            // Compared without a tolerance: a turn that does nothing must not change even the last
            // bit.
            EXPECT_EQ(actual[i].x, expected[i].x) << module << ", ray " << i;
            EXPECT_EQ(actual[i].y, expected[i].y) << module << ", ray " << i;
            EXPECT_EQ(actual[i].z, expected[i].z) << module << ", ray " << i;
        }
    }
    // The library keeps its binding after the surfaces are gone, so the whole renderer is put back
    // for whatever runs next.
    bind_full_renderer();
}

}  // namespace
