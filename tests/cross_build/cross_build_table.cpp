// Runs one table of parameter sets through the shader library of this
// build, bound to the stand-in renderer, and writes every traced direction
// and every result as bits to cross_build_table.txt in the working
// directory. The Linux library and both DLLs write the same table;
// compare.cmake holds them against each other.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "support/scripted_answers.h"
#include "support/shader_under_test.h"

using namespace test_support;

namespace {

Vector3 unit(float x, float y, float z) {
    float length = sqrtf(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

struct Case {
    const char* name;
    std::function<void(Surface&)> set_up;
};

// The default surface: normal +z, a ray at 45 degrees in the x-z plane (so
// the mirror direction has y = 0), tangent +x, 16 standin samples whose
// azimuths include pi/2, pi and 3pi/2.
const Case cases[] = {
    {"mirror", [](Surface&) {}},
    {"spread_10", [](Surface& s) { s.block.params.spread = 10.0f; }},
    {"spread_45", [](Surface& s) { s.block.params.spread = 45.0f; }},
    {"spread_90_64_samples",
     [](Surface& s) {
         s.block.params.spread = 90.0f;
         s.block.params.samples = 64;
     }},
    {"spread_180_whole_sphere", [](Surface& s) { s.block.params.spread = 180.0f; }},
    {"spread_200_beyond", [](Surface& s) { s.block.params.spread = 200.0f; }},
    {"anisotropy",
     [](Surface& s) {
         s.block.params.spread = 30.0f;
         s.block.params.anisotropy = 0.5f;
     }},
    {"anisotropy_rotation_degrees",
     [](Surface& s) {
         s.block.params.spread = 30.0f;
         s.block.params.anisotropy = 1.0f;
         s.block.params.rotation = 30.0f;
     }},
    {"anisotropy_rotation_half_turns",
     [](Surface& s) {
         s.block.params.spread = 40.0f;
         s.block.params.anisotropy = -0.75f;
         s.block.params.rotation = 0.25f;
         s.block.params.rotation_units = 1;
     }},
    {"bump_basis_tangent",
     [](Surface& s) {
         s.derivative = {0.0f, 0.0f, 0.0f};
         s.bump_x = unit(0.6f, 0.8f, 0.1f);
         s.block.params.spread = 25.0f;
         s.block.params.anisotropy = 0.5f;
     }},
    {"saturation_and_fresnel",
     [](Surface& s) {
         s.block.params.spread = 20.0f;
         s.block.params.saturation = 0.3f;
         s.block.params.use_fresnel = 1;
         s.block.params.ior = 1.5f;
         s.block.params.fresnel_weight = 0.8f;
         s.block.params.tint = {0.9f, 0.7f, 0.5f, 1.0f};
     }},
    {"tilt_and_falloff",
     [](Surface& s) {
         s.block.params.spread = 15.0f;
         s.block.params.tilt = 1;
         s.block.params.tilt_amount = 0.3f;
         s.block.params.tilt_scale = 2.0f;
         s.block.params.falloff_start = 5.0f;
         s.block.params.falloff_range = 10.0f;
     }},
    {"oblique_ray",
     [](Surface& s) {
         s.state.ray_direction = unit(0.3f, 0.4f, -0.866f);
         s.derivative = unit(1.0f, 0.2f, 0.3f);
         s.block.params.spread = 60.0f;
         s.block.params.anisotropy = 0.4f;
         s.block.params.rotation = 45.0f;
     }},
    {"seeded_samples",
     [](Surface& s) {
         s.state.sample_seed = 12345;
         s.block.params.spread = 60.0f;
         s.block.params.samples = 32;
     }},
};

}  // namespace

int main() {
    FILE* out = fopen("cross_build_table.txt", "w");
    if (out == nullptr) {
        perror("cross_build_table.txt");
        return 1;
    }
    for (const Case& c : cases) {
        bind_full_renderer();
        recorder_hooks()->mi_trace_reflection = directional_trace;
        Surface surface;
        c.set_up(surface);
        Color result = {0.0f, 0.0f, 0.0f, 0.0f};
        surface.shade(&result);
        // The rotations the shader asks for (axis and angle are its own
        // arithmetic), then the rays it traces.
        unsigned rotation = 0, ray = 0;
        for (size_t i = 0; i < recorder_call_count(); ++i) {
            const RecordedCall* call = recorder_call(i);
            const Vector3& v = call->vector;
            if (call->function == recorded_mi_matrix_rotate_axis) {
                fprintf(out, "%s rotation %u: %08x %08x %08x %08x\n", c.name, rotation++, float_bits(v.x),
                        float_bits(v.y), float_bits(v.z), float_bits(call->angle));
            } else if (call->function == recorded_mi_trace_reflection) {
                fprintf(out, "%s ray %u: %08x %08x %08x\n", c.name, ray++, float_bits(v.x), float_bits(v.y), float_bits(v.z));
            }
        }
        fprintf(out, "%s result: %08x %08x %08x %08x\n", c.name, float_bits(result.r), float_bits(result.g),
                float_bits(result.b), float_bits(result.a));
    }
    return fclose(out) == 0 ? 0 : 1;
}
