// The stand-in renderer functions.
#include "standin/renderer_core.h"

#include <math.h>

namespace standin {

// Computes r = i - 2(i.n)n. For i = (0, 0, -1) and n = (0, 0, 1) the dot product is -1, twice_dot
// is -2 and r is (0, 0, 1).
void reflection_dir(Vector3* dir, ShadingState* state) {
    const Vector3 i = standin_state(state)->ray_direction;
    const Vector3 n = state->normal;
    float twice_dot = 2.0f * (i.x * n.x + i.y * n.y + i.z * n.z);
    Vector3 r = {i.x - twice_dot * n.x, i.y - twice_dot * n.y, i.z - twice_dot * n.z};
    float length = sqrtf(r.x * r.x + r.y * r.y + r.z * r.z);
    // A zero vector is passed on as it is; dividing by its length would give NaN.
    if (length > 0.0f) {
        r.x /= length;
        r.y /= length;
        r.z /= length;
    }
    *dir = r;
}

// With 0 and 0 in the state, a call with 2 and 5 leaves 2 and 5 in the state and 0 and 0 in the
// variables. Calling again with those variables undoes it.
int ray_falloff(ShadingState* state, double* start, double* stop) {
    StandinState* s = standin_state(state);
    double previous_start = s->falloff_start;
    double previous_stop = s->falloff_stop;
    s->falloff_start = *start;
    s->falloff_stop = *stop;
    *start = previous_start;
    *stop = previous_stop;
    return 1;
}

namespace {

// Reverses the 32 bits by swapping halves, bytes, nibbles, pairs and single bits, then reads them
// as a fraction: 1 gives 0.5, 2 gives 0.25, 3 gives 0.75.
double radical_inverse_base2(uint32_t i) {
    i = (i << 16) | (i >> 16);
    i = ((i & 0x00ff00ffu) << 8) | ((i & 0xff00ff00u) >> 8);
    i = ((i & 0x0f0f0f0fu) << 4) | ((i & 0xf0f0f0f0u) >> 4);
    i = ((i & 0x33333333u) << 2) | ((i & 0xccccccccu) >> 2);
    i = ((i & 0x55555555u) << 1) | ((i & 0xaaaaaaaau) >> 1);
    return i * (1.0 / 4294967296.0);
}

// Mirrors the digits of i about the point, lowest digit first. For 5 in base 3 the digits are 2
// then 1, so the value is 2/3 + 1/9 = 7/9. Zero skips the loop and gives 0.
double radical_inverse(uint32_t i, uint32_t base) {
    double inverse_base = 1.0 / base, scale = inverse_base, value = 0.0;
    while (i > 0) {
        value += (i % base) * scale;
        i /= base;
        scale *= inverse_base;
    }
    return value;
}

// Each step can be undone (xor with a right shift, product with an odd number), so different
// inputs never collide. Zero stays zero.
uint32_t mix_bits(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A toroidal shift keeps the sequence's spacing and wraps into [0, 1).
double shifted(double value, uint32_t seed, uint32_t dimension) {
    if (seed == 0) return value;
    // The dimension enters the hash so that each coordinate gets its own shift. Value and shift
    // are both below 1, so one subtraction is enough to wrap: 0.75 + 0.5 becomes 0.25.
    double shift = mix_bits(seed * 0x9e3779b9u + dimension) * (1.0 / 4294967296.0);
    value += shift;
    return value >= 1.0 ? value - 1.0 : value;
}

}  // namespace

int sample(double* sample, int* instance, ShadingState* state, unsigned dimension, unsigned* n) {
    unsigned index = static_cast<unsigned>(*instance);
    // Also stops when *n is 0, before the division below, and when *instance is negative, since
    // the cast makes it a huge unsigned number.
    if (index >= *n) return 0;
    static const uint32_t higher_bases[] = {3, 5, 7, 11, 13, 17, 19, 23};
    uint32_t seed = standin_state(state)->sample_seed;
    for (unsigned d = 0; d < dimension; ++d) {
        double value;
        if (d == 0) {
            // Centres of n equal strata: with *n at 2 the values are 0.25 and 0.75 before the
            // shift.
            value = (index + 0.5) / *n;
        } else if (d == 1) {
            value = radical_inverse_base2(index);
        } else {
            // Dimensions 2 to 9 use bases 3 to 23; dimension 10 starts again at 3 and then differs
            // from dimension 2 only by its shift.
            value = radical_inverse(index, higher_bases[(d - 2) % 8]);
        }
        sample[d] = shifted(value, seed, d);
    }
    *instance = static_cast<int>(index + 1);
    return 1;
}

void* phen_eval(ShadingState*, void* param) { return param; }

float luminance(ShadingState*, Color* c) { return 0.299f * c->r + 0.587f * c->g + 0.114f * c->b; }

float fresnel_reflection(ShadingState* state, float ior_in, float ior_out) {
    const Vector3 i = standin_state(state)->ray_direction;
    const Vector3 n = state->normal;
    // The absolute value makes the result the same whichever side of the surface the normal points
    // to.
    double cos_i = fabs(static_cast<double>(i.x) * n.x + static_cast<double>(i.y) * n.y +
                        static_cast<double>(i.z) * n.z);
    // Rounding can push the cosine of two unit vectors just above 1, which would make the squared
    // sine negative.
    if (cos_i > 1.0) cos_i = 1.0;
    double eta = static_cast<double>(ior_in) / ior_out;
    double sin_t_squared = eta * eta * (1.0 - cos_i * cos_i);
    // Written as a negation so that NaN also ends here. From 1.5 into 1 at cosine 0.5, the value
    // is 2.25 * 0.75 = 1.6875, so everything is reflected.
    if (!(sin_t_squared < 1.0)) return 1.0f;  // total internal reflection
    double cos_t = sqrt(1.0 - sin_t_squared);
    double n1 = ior_in, n2 = ior_out;
    // Amplitudes for the two polarisations, averaged as squares below. Head-on from 1 into 1.5,
    // both are -0.5 / 2.5 = -0.2, giving 0.04.
    double rs = (n1 * cos_i - n2 * cos_t) / (n1 * cos_i + n2 * cos_t);
    double rp = (n1 * cos_t - n2 * cos_i) / (n1 * cos_t + n2 * cos_i);
    return static_cast<float>(0.5 * (rs * rs + rp * rp));
}

void matrix_rotate_axis(float* m, const Vector3* axis, float angle) {
    // Indices 0, 5, 10 and 15 are the diagonal. This identity is the answer when the axis is
    // unusable; otherwise it supplies the fourth row and column, which the last loop leaves alone.
    for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
    double x = axis->x, y = axis->y, z = axis->z;
    double length = sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !isfinite(length)) return;
    x /= length;
    y /= length;
    z /= length;
    // In double: cos(float) would pick cosf, whose rounding differs between C runtimes.
    double c = cos(static_cast<double>(angle)), s = sin(static_cast<double>(angle)), t = 1.0 - c;
    // The column-vector rotation R, stored transposed: row i of m is column i
    // of R, so that in * m = R * in.
    double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                      {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                      {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    // For a quarter turn about z, r[1][0] is 1 and lands in m[1], so vector_transform takes (1, 0,
    // 0) to (0, 1, 0), up to rounding.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row * 4 + col] = static_cast<float>(r[col][row]);
}

void vector_transform(Vector3* out, const Vector3* in, const float* m) {
    // Copied first because out may be in: writing out->x would otherwise change the input of the
    // next two lines.
    const Vector3 v = *in;
    out->x = v.x * m[0] + v.y * m[4] + v.z * m[8];
    out->y = v.x * m[1] + v.y * m[5] + v.z * m[9];
    out->z = v.x * m[2] + v.y * m[6] + v.z * m[10];
}

}  // namespace standin
