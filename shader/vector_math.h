// Float vector helpers with a fixed order of operations: every result here
// is rounded exactly where the shader's arithmetic says, left to right.
#ifndef GLINTWORK_SHADER_VECTOR_MATH_H
#define GLINTWORK_SHADER_VECTOR_MATH_H

#include <math.h>
#include <string.h>

#include "glintwork/records.h"
#include "rules.h"

// x87 arithmetic keeps floats wider than 32 bits between operations, and no
// compiler setting makes it round each one: 32-bit x86 must use SSE2.
#if (defined(__i386__) && !defined(__SSE2_MATH__)) || (defined(_MSC_VER) && defined(_M_IX86) && _M_IX86_FP < 2)
#error "32-bit x86 builds need SSE2 arithmetic (-msse2 -mfpmath=sse, or /arch:SSE2)"
#endif

using glintwork_rules::is_zero;

inline bool same_bits(float a, float b) {
    uint32_t bits_a, bits_b;
    memcpy(&bits_a, &a, sizeof bits_a);
    memcpy(&bits_b, &b, sizeof bits_b);
    return bits_a == bits_b;
}

inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector3 cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Scales v to unit length; a zero or NaN length leaves it unchanged.
inline void normalize(Vector3* v) {
    float sum_of_squares = v->x * v->x + v->y * v->y + v->z * v->z;
    float length = static_cast<float>(sqrt(static_cast<double>(sum_of_squares)));
    if (is_zero(length)) return;
    float inverse = 1.0f / length;
    v->x *= inverse;
    v->y *= inverse;
    v->z *= inverse;
}

// acos of a dot product of unit vectors; rounding can push the product just
// past +-1, where acos would give NaN. A NaN product stays NaN.
inline float angle_from_cosine(float cosine) {
    double c = cosine;
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return static_cast<float>(acos(c));
}

#endif
