// The reference arithmetic, written out step by step. Its constants and
// rules (the rotation divisors, the glossy-or-mirror choice) are written
// here again on purpose, not taken from shader/rules.h: a transcription that
// shared the shader's formulas would agree with any fault in them.
#include "reference_shader.h"

#include <math.h>
#include <string.h>

#include "standin/renderer_core.h"

namespace reference {

namespace {

// Computes the expected colour and the ordered trace directions for one shading call. The normal
// is tilted first, since the mirror direction is then taken from the state; next come either
// averaged sample rays or one mirror ray, then saturation, Fresnel weighting and tint. The small
// helpers round each intermediate to float, so the nesting of their calls fixes the result to the
// last bit and regrouping them can change it.
float f(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

float mul(float a, float b) {
    volatile float product = a * b;
    return product;
}

float add(float a, float b) {
    volatile float sum = a + b;
    return sum;
}

float sub(float a, float b) {
    volatile float difference = a - b;
    return difference;
}

// NaN counts as zero, so a NaN anisotropy or rotation switches its step off.
bool zero(float x) { return x == 0.0f || x != x; }

float dot3(Vector3 a, Vector3 b) { return add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z)); }

// A zero or NaN length leaves the vector as it was. Multiplying by the rounded inverse can differ
// in the last bit from dividing each component.
void normalise(Vector3* v) {
    float squares = dot3(*v, *v);
    float length = f(sqrt(static_cast<double>(squares)));
    if (zero(length)) return;
    volatile float inverse = 1.0f / length;
    v->x = mul(v->x, inverse);
    v->y = mul(v->y, inverse);
    v->z = mul(v->z, inverse);
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would give NaN.
float angle(float cosine) {
    double c = cosine;
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return f(acos(c));
}

bool bits_equal(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

Expectation glintwork(const ShaderParams& p, StandinState state,
                      const std::vector<std::pair<double, double>>& pairs, TraceFunction trace) {
    Expectation out;
    ShadingState* s = &state.prefix;
    Vector3 saved = s->normal;
    if (p.tilt != 0) {
        s->normal.y = add(mul(p.tilt_amount, p.tilt_scale), s->normal.y);
        normalise(&s->normal);
    }
    Vector3 mirror = {0, 0, 0};
    standin::reflection_dir(&mirror, s);

    Color result = {0, 0, 0, 0};
    // The unsigned casts make a negative glossy_depth huge: -1 becomes 4294967295, so nearly every
    // depth passes. A NaN spread fails the comparison and takes the mirror branch.
    if (p.spread > 0.0f && static_cast<unsigned>(s->reflection_depth) < static_cast<unsigned>(p.glossy_depth)) {
        bool frame = false, turn = false;
        Vector3 t = {0, 0, 0}, axis = {0, 0, 0};
        float a1 = 0;
        Matrix4 m1, m2;
        if (!zero(p.anisotropy)) {
            float divisor = p.rotation_units == 1 ? 0.318301f : 57.29578f;
            const Vector3* d = s->derivs;
            if (d != nullptr) {
                // The bump vector is used only when derivs is present but zero; a null derivs
                // leaves frame false even if a bump list exists.
                if (!(zero(d->x) && zero(d->y) && zero(d->z))) {
                    t = *d;
                    frame = true;
                } else if (s->bump_x_list != nullptr) {
                    t = *s->bump_x_list;
                    frame = true;
                }
            }
            if (frame) {
                // Subtracts the part of t along the normal, leaving t in the surface plane before
                // it is scaled to unit length.
                float pr = dot3(t, s->normal);
                t = {sub(t.x, mul(pr, s->normal.x)), sub(t.y, mul(pr, s->normal.y)),
                     sub(t.z, mul(pr, s->normal.z))};
                normalise(&t);
                a1 = angle(dot3(t, mirror));
                axis = {sub(mul(t.y, mirror.z), mul(t.z, mirror.y)), sub(mul(t.z, mirror.x), mul(t.x, mirror.z)),
                        sub(mul(t.x, mirror.y), mul(t.y, mirror.x))};
                turn = !zero(p.rotation);
                if (turn) {
                    volatile float turn_angle = p.rotation / divisor;
                    standin::matrix_rotate_axis(m1, &mirror, turn_angle);
                }
            }
        }
        // Blends mirror direction and sphere point: a spread of 90 gives sw 0.5, half of each.
        double sw = static_cast<double>(p.spread) / 180.0;
        Vector3 r = {f((1.0 - sw) * mirror.x), f((1.0 - sw) * mirror.y), f((1.0 - sw) * mirror.z)};
        float sum_r = 0, sum_g = 0, sum_b = 0;
        unsigned n = static_cast<unsigned>(p.samples);
        for (unsigned i = 0; i < n && i < pairs.size(); ++i) {
            // Maps a pair to a point on the unit sphere: (0.5, 0.25) gives z 0, rho 1 and phi
            // pi/2, so q is about (0, 1, 0).
            double z = 2.0 * pairs[i].first - 1.0;
            double rho = sqrt(1.0 - z * z);
            double phi = 2.0 * pairs[i].second * 3.141592653589793;
            float qx = f(rho * cos(phi)), qy = f(rho * sin(phi)), qz = f(z);
            Vector3 w = {f(sw * qx), f(sw * qy), f(sw * qz)};
            w = {add(r.x, w.x), add(r.y, w.y), add(r.z, w.z)};
            normalise(&w);
            if (frame) {
                float a2 = angle(dot3(t, w));
                // Turns the sample about axis by a share of its angle difference from the mirror:
                // a1 1.5, a2 1.2 and anisotropy 0.5 give about 0.15.
                float correction = mul(sub(a1, a2), p.anisotropy);
                standin::matrix_rotate_axis(m2, &axis, correction);
                standin::vector_transform(&w, &w, m2);
                if (turn) standin::vector_transform(&w, &w, m1);
            }
            out.directions.push_back(w);
            Color c = trace(w);
            sum_r = add(sum_r, c.r);
            sum_g = add(sum_g, c.g);
            sum_b = add(sum_b, c.b);
        }
        // The divisor is the requested count, even if pairs ran out sooner; zero samples leave the
        // colour black.
        if (n != 0) {
            volatile float divisor = static_cast<float>(n);
            result.r = sum_r / divisor;
            result.g = sum_g / divisor;
            result.b = sum_b / divisor;
        }
    } else {
        result = trace(mirror);
        out.directions.push_back(mirror);
    }

    if (!bits_equal(p.saturation, 1.0f)) {
        // Luminance is taken before any channel changes. With saturation 0.5, a red of 1 and
        // luminance 0.5 give 0.75.
        float l = standin::luminance(s, &result);
        float keep = sub(1.0f, p.saturation);
        result.r = add(mul(p.saturation, result.r), mul(keep, l));
        result.g = add(mul(p.saturation, result.g), mul(keep, l));
        result.b = add(mul(p.saturation, result.b), mul(keep, l));
    }
    float factor = 1.0f;
    if (p.use_fresnel == 1 && !zero(p.fresnel_weight) && !bits_equal(p.ior, 1.0f)) {
        float fr = standin::fresnel_reflection(s, 1.0f, p.ior);
        // Weight 0 would give factor 1 and weight 1 the full Fresnel value; weight 0.25 with fr
        // 0.5 gives 0.875.
        factor = add(mul(fr, p.fresnel_weight), sub(1.0f, p.fresnel_weight));
    }
    result.r = mul(mul(p.tint.r, result.r), factor);
    result.g = mul(mul(p.tint.g, result.g), factor);
    result.b = mul(mul(p.tint.b, result.b), factor);
    result.a = 1.0f;
    s->normal = saved;
    out.result = result;
    return out;
}

}  // namespace reference
