// Small vector and colour helpers over the renderer's records.
#ifndef GLINTWORK_PREVIEW_VEC_H
#define GLINTWORK_PREVIEW_VEC_H

#include <math.h>

#include "glintwork/records.h"

namespace preview {

// Sums and differences go component by component and return a new vector.
inline Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator*(float s, Vector3 v) { return {s * v.x, s * v.y, s * v.z}; }
inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: x cross y gives z, and swapping the arguments flips the sign.
inline Vector3 cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero; (0, 3, 4) has length 5 and
// gives (0, 0.6, 0.8).
inline Vector3 normalized(Vector3 v) {
    float length = sqrtf(dot(v, v));
    return length > 0.0f ? (1.0f / length) * v : v;
}

inline Color rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
// Alpha is set to 1, not summed, so mix() stays opaque.
inline Color operator+(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, 1.0f}; }
inline Color operator*(float s, Color c) { return {s * c.r, s * c.g, s * c.b, 1.0f}; }
// t is not clamped: 0 gives a, 1 gives b, values outside extrapolate.
inline Color mix(Color a, Color b, float t) { return (1.0f - t) * a + t * b; }

}  // namespace preview

#endif
