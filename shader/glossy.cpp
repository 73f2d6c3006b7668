// Glossy lobe sampling. Vectors and angles are floats; the sample pair and
// what derives from it up to the sphere point are doubles. Each value stored
// into a float is rounded there, and nowhere else: the build keeps the
// compiler from fusing or vectorising across those roundings.
#include "glossy.h"

#include <math.h>

#include "binding/stubs.h"
#include "host/state_access.h"
#include "param_eval.h"
#include "rules.h"
#include "vector_math.h"

namespace {

constexpr double pi = 3.141592653589793;

const Matrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The anisotropic frame, built once per call.
struct LobeFrame {
    Vector3 tangent;     // unit, perpendicular to the normal
    float mirror_angle;  // a1: the unit mirror direction's angle to the tangent
    Vector3 axis;        // tangent x mirror, not normalised
    bool turn;           // the lobe is turned about the mirror direction
    Matrix4 turn_matrix;
};

// The first surface derivative, or the first bump basis vector when the
// derivative is exactly zero. False when the state carries neither.
bool surface_tangent(const ShadingState* state, Vector3* tangent) {
    const Vector3* derivative = state_access::first_derivative(state);
    if (derivative == nullptr) return false;
    if (!(is_zero(derivative->x) && is_zero(derivative->y) && is_zero(derivative->z))) {
        *tangent = *derivative;
        return true;
    }
    const Vector3* bump_x = state_access::first_bump_x(state);
    if (bump_x == nullptr) return false;
    *tangent = *bump_x;
    return true;
}

// The tangent made perpendicular to the state's current normal and of unit
// length; a1, the rotation axis and the lobe turn from the unit mirror.
void setup_lobe_frame(LobeFrame* frame, ShadingState* state, Vector3 mirror, Vector3 tangent,
                      float rotation, float rotation_divisor) {
    Vector3 normal = state_access::normal(state);
    float projection = dot(tangent, normal);
    tangent.x = tangent.x - projection * normal.x;
    tangent.y = tangent.y - projection * normal.y;
    tangent.z = tangent.z - projection * normal.z;
    normalize(&tangent);
    frame->tangent = tangent;
    frame->mirror_angle = angle_from_cosine(dot(tangent, mirror));
    frame->axis = cross(tangent, mirror);
    frame->turn = glintwork_rules::turned(rotation);
    if (frame->turn) {
        float angle = glintwork_rules::turn_angle(rotation, rotation_divisor);
        stub::mi_matrix_rotate_axis(frame->turn_matrix, &mirror, angle);
    }
}

// A point of the unit sphere, uniform over both hemispheres.
Vector3 sphere_point(const double sample[2]) {
    double z = 2.0 * sample[0] - 1.0;
    double radius = sqrt(1.0 - z * z);
    double azimuth = 2.0 * sample[1] * pi;
    return {static_cast<float>(radius * cos(azimuth)), static_cast<float>(radius * sin(azimuth)),
            static_cast<float>(z)};
}

}  // namespace

void glossy_reflection(Color* result, ShadingState* state, ShaderParams* params, Vector3 mirror,
                       float spread, float rotation_divisor) {
    // Anisotropic frame. Without a tangent the lobe is sampled plainly, but
    // rotation and its units are still read where they would be.
    LobeFrame frame;
    memcpy(frame.turn_matrix, identity, sizeof identity);
    float anisotropy = eval_param(state, &params->anisotropy);
    bool anisotropic = false;
    if (glintwork_rules::anisotropic(anisotropy)) {
        float rotation = eval_param(state, &params->rotation);
        rotation_divisor = glintwork_rules::rotation_divisor(eval_param(state, &params->rotation_units));
        Vector3 tangent;
        anisotropic = surface_tangent(state, &tangent);
        if (anisotropic) setup_lobe_frame(&frame, state, mirror, tangent, rotation, rotation_divisor);
    }

    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f;
    unsigned sample_count = static_cast<unsigned>(eval_param(state, &params->samples));
    int sample_counter = 0;

    // The spread weight stays a double; the scaled mirror part is a float.
    double spread_weight = static_cast<double>(spread) / 180.0;
    Vector3 mirror_part = {static_cast<float>((1.0 - spread_weight) * mirror.x),
                           static_cast<float>((1.0 - spread_weight) * mirror.y),
                           static_cast<float>((1.0 - spread_weight) * mirror.z)};

    double sample[2] = {0.0, 0.0};
    Matrix4 correction;
    memcpy(correction, identity, sizeof identity);
    while (stub::mi_sample(sample, &sample_counter, state, 2, &sample_count)) {
        // Blend the mirror direction with a uniform sphere point.
        Vector3 q = sphere_point(sample);
        Vector3 w = {static_cast<float>(spread_weight * q.x), static_cast<float>(spread_weight * q.y),
                     static_cast<float>(spread_weight * q.z)};
        w.x = mirror_part.x + w.x;
        w.y = mirror_part.y + w.y;
        w.z = mirror_part.z + w.z;
        normalize(&w);

        // Turn w towards the mirror direction's angle with the tangent.
        if (anisotropic) {
            float sample_angle = angle_from_cosine(dot(frame.tangent, w));
            float correction_angle = (frame.mirror_angle - sample_angle) * anisotropy;
            stub::mi_matrix_rotate_axis(correction, &frame.axis, correction_angle);
            stub::mi_vector_transform(&w, &w, correction);
            if (frame.turn) stub::mi_vector_transform(&w, &w, frame.turn_matrix);
        }

        Color traced = {0.0f, 0.0f, 0.0f, 0.0f};
        stub::mi_trace_reflection(&traced, state, &w);
        sum_r = sum_r + traced.r;
        sum_g = sum_g + traced.g;
        sum_b = sum_b + traced.b;
    }

    // Divide by the count the renderer holds now, not by the rays traced; a
    // count of zero averages to black rather than 0/0.
    if (sample_count == 0) {
        result->r = result->g = result->b = 0.0f;
        return;
    }
    float divisor = static_cast<float>(sample_count);
    result->r = sum_r / divisor;
    result->g = sum_g / divisor;
    result->b = sum_b / divisor;
}
