// The shader's work written straight: the same arithmetic, in the same
// order, calling the renderer's functions directly and reading every
// parameter in place. What the library costs beyond this is the price of its
// stubs and its parameter evaluation. It writes the rotation divisors and
// the shader's choices out again rather than taking them from
// shader/rules.h, on purpose: it is compared bit for bit with the library
// before it is timed, and shared formulas would compare the library with
// itself.
#include <math.h>
#include <string.h>

#include "bench_support.h"
#include "shader/vector_math.h"

namespace bench {

namespace {

constexpr double pi = 3.141592653589793;

const Matrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Averages the traced colours of a lobe of directions around `mirror`. Only r, g and b of the
// result are written; the caller sets alpha afterwards.
void glossy(const DirectRenderer& r, Color* result, ShadingState* state, const ShaderParams* p,
            Vector3 mirror, float spread) {
    // The rotation is divided by this to get the turning angle: 90 / 57.29578 is about 1.5708, and
    // with units 1 the other divisor gives about the same angle for 0.5.
    float rotation_divisor = 57.29578f;
    Matrix4 turn_matrix;
    memcpy(turn_matrix, identity, sizeof identity);
    bool anisotropic = false, turn = false;
    Vector3 tangent = {0.0f, 0.0f, 0.0f}, axis = {0.0f, 0.0f, 0.0f};
    float mirror_angle = 0.0f;
    float anisotropy = p->anisotropy;
    if (!is_zero(anisotropy)) {
        float rotation = p->rotation;
        if (p->rotation_units == 1) rotation_divisor = 0.318301f;
        const Vector3* d = state->derivs;
        // The bump vector is tried only when `derivs` is present but all zero. With a null
        // `derivs` the tangent stays unset and the rays go out without any anisotropic turn.
        if (d != nullptr && !(is_zero(d->x) && is_zero(d->y) && is_zero(d->z))) {
            tangent = *d;
            anisotropic = true;
        } else if (d != nullptr && state->bump_x_list != nullptr) {
            tangent = *state->bump_x_list;
            anisotropic = true;
        }
        if (anisotropic) {
            Vector3 n = state->normal;
            // Removes the part of the tangent along the normal, so that it lies in the surface:
            // (1, 0, 1) with normal (0, 0, 1) has projection 1 and becomes (1, 0, 0).
            float projection = dot(tangent, n);
            tangent.x = tangent.x - projection * n.x;
            tangent.y = tangent.y - projection * n.y;
            tangent.z = tangent.z - projection * n.z;
            normalize(&tangent);
            // The same for all rays, so worked out once: each ray's own angle to the tangent is
            // later measured against this one and turned about `axis`.
            mirror_angle = angle_from_cosine(dot(tangent, mirror));
            axis = cross(tangent, mirror);
            turn = !is_zero(rotation);
            if (turn) r.mi_matrix_rotate_axis(turn_matrix, &mirror, rotation / rotation_divisor);
        }
    }

    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f;
    unsigned count = static_cast<unsigned>(p->samples);
    int counter = 0;
    // Spread 20 gives a weight of about 0.111, leaving 0.889 of the mirror direction; spread 180
    // leaves none. The products are formed in double and then narrowed, and moving a cast could
    // change the result's bits.
    double weight = static_cast<double>(spread) / 180.0;
    Vector3 mirror_part = {static_cast<float>((1.0 - weight) * mirror.x),
                           static_cast<float>((1.0 - weight) * mirror.y),
                           static_cast<float>((1.0 - weight) * mirror.z)};
    double sample[2] = {0.0, 0.0};
    Matrix4 correction;
    memcpy(correction, identity, sizeof identity);
    // `mi_sample` advances the counter and ends the loop. It takes the count by address, and the
    // value it leaves there is the divisor below.
    while (r.mi_sample(sample, &counter, state, 2, &count)) {
        // Maps the two samples to a point on the unit sphere: 0.3125 and 0.6875 give z = -0.375,
        // radius about 0.927 and azimuth 1.375 pi.
        double z = 2.0 * sample[0] - 1.0;
        double radius = sqrt(1.0 - z * z);
        double azimuth = 2.0 * sample[1] * pi;
        Vector3 q = {static_cast<float>(radius * cos(azimuth)),
                     static_cast<float>(radius * sin(azimuth)), static_cast<float>(z)};
        Vector3 w = {static_cast<float>(weight * q.x), static_cast<float>(weight * q.y),
                     static_cast<float>(weight * q.z)};
        w.x = mirror_part.x + w.x;
        w.y = mirror_part.y + w.y;
        w.z = mirror_part.z + w.z;
        normalize(&w);
        if (anisotropic) {
            // A share of the angle between ray and mirror, seen from the tangent: with mirror
            // angle 1.0, ray angle 0.8 and anisotropy 0.5 the ray turns by 0.1.
            float angle = (mirror_angle - angle_from_cosine(dot(tangent, w))) * anisotropy;
            r.mi_matrix_rotate_axis(correction, &axis, angle);
            r.mi_vector_transform(&w, &w, correction);
            // Comes after the correction, since two rotations about different axes give another
            // direction when swapped.
            if (turn) r.mi_vector_transform(&w, &w, turn_matrix);
        }
        Color traced = {0.0f, 0.0f, 0.0f, 0.0f};
        r.mi_trace_reflection(&traced, state, &w);
        sum_r = sum_r + traced.r;
        sum_g = sum_g + traced.g;
        sum_b = sum_b + traced.b;
    }
    // Without this, zero rays would divide 0 by 0 and return NaN.
    if (count == 0) {
        result->r = result->g = result->b = 0.0f;
        return;
    }
    float divisor = static_cast<float>(count);
    result->r = sum_r / divisor;
    result->g = sum_g / divisor;
    result->b = sum_b / divisor;
}

}  // namespace

int baseline_glintwork(const DirectRenderer& r, Color* result, ShadingState* state,
                       const ShaderParams* p) {
    float spread = p->spread;
    Color tint = p->tint;
    unsigned glossy_depth = static_cast<unsigned>(p->glossy_depth);
    float falloff_start = p->falloff_start;
    float saturation = p->saturation;
    int32_t tilt = p->tilt;

    Vector3 saved_normal = {0.0f, 0.0f, 0.0f};
    if (tilt != 0) {
        // The renderer calls below see the tilt only through `state`, so the tilted normal is
        // stored there and the saved one put back before returning.
        saved_normal = state->normal;
        Vector3 tilted = saved_normal;
        tilted.y = p->tilt_amount * p->tilt_scale + tilted.y;
        normalize(&tilted);
        state->normal = tilted;
    }

    Vector3 mirror = {0.0f, 0.0f, 0.0f};
    r.mi_reflection_dir(&mirror, state);

    bool falloff = falloff_start > 0.0f;
    double start = 0.0, stop = 0.0;
    if (falloff) {
        start = falloff_start;
        stop = static_cast<double>(p->falloff_range) + start;
        // Both distances are passed by address, and whatever this call leaves in them is handed to
        // the second call at the end.
        r.mi_ray_falloff(state, &start, &stop);
    }

    // Compared as unsigned, so a limit of -1 acts as a huge one. With limit 2, depths 0 and 1 get
    // the lobe and deeper ones a single mirror ray.
    if (spread > 0.0f && static_cast<unsigned>(state->reflection_depth) < glossy_depth) {
        glossy(r, result, state, p, mirror, spread);
    } else {
        *result = {0.0f, 0.0f, 0.0f, 0.0f};
        r.mi_trace_reflection(result, state, &mirror);
    }

    if (!same_bits(saturation, 1.0f)) {
        // Read before the channels change. Saturation 0.5 with red 0.25 and luminance 0.5 gives
        // 0.375.
        float luminance = r.mi_luminance(state, result);
        float keep = 1.0f - saturation;
        result->r = saturation * result->r + keep * luminance;
        result->g = saturation * result->g + keep * luminance;
        result->b = saturation * result->b + keep * luminance;
    }

    float fresnel = 1.0f;
    if (p->use_fresnel == 1 && !is_zero(p->fresnel_weight) && !same_bits(p->ior, 1.0f)) {
        float weight = p->fresnel_weight;
        // Blends toward 1 as the weight falls: reflection 0.04 at weight 0.5 gives 0.52.
        fresnel = r.mi_fresnel_reflection(state, 1.0f, p->ior) * weight + (1.0f - weight);
    }

    // Multiplied left to right, tint first; another grouping may round differently and break the
    // bit comparison.
    result->r = tint.r * result->r * fresnel;
    result->g = tint.g * result->g * fresnel;
    result->b = tint.b * result->b * fresnel;
    result->a = 1.0f;

    if (falloff) r.mi_ray_falloff(state, &start, &stop);
    if (tilt != 0) state->normal = saved_normal;
    return 1;
}

}  // namespace bench
