// The shader's rules that the preview follows too: when a call traces its
// glossy lobe rather than the one mirror ray, when the lobe is anisotropic
// and turned, and the angle of the turn. The shader and the preview's
// exports and ray counts read them here. The one header of the library's
// own that another target sees (the glintwork_rules target): it includes
// nothing private, and rounds as the shader does, one operation per result.
#ifndef GLINTWORK_SHADER_RULES_H
#define GLINTWORK_SHADER_RULES_H

#include <stdint.h>

namespace glintwork_rules {

// A NaN counts as 0 in every test of a float against 0.
inline bool is_zero(float x) { return !(x > 0.0f) && !(x < 0.0f); }

// The glossy lobe below glossy_depth reflections (both read unsigned: a
// negative glossy_depth is every depth), else the one mirror ray.
inline bool traces_glossy(float spread, uint32_t reflection_depth, uint32_t glossy_depth) {
    return spread > 0.0f && reflection_depth < glossy_depth;
}

// The lobe is bent towards the tangent's angle only with anisotropy (and a
// tangent), and turned about the mirror direction only with a rotation.
inline bool anisotropic(float anisotropy) { return !is_zero(anisotropy); }
inline bool turned(float rotation) { return !is_zero(rotation); }

// The turn's angle in radians is rotation over its units' divisor.
constexpr float degree_divisor = 57.29578f;    // close to 180/pi
constexpr float half_turn_divisor = 0.318301f;  // close to 1/pi, but this value
inline float rotation_divisor(int32_t rotation_units) {
    return rotation_units == 1 ? half_turn_divisor : degree_divisor;
}
inline float turn_angle(float rotation, float divisor) { return rotation / divisor; }

}  // namespace glintwork_rules

#endif
