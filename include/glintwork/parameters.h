// The shader's parameters, described once. The declaration (glintwork.mi)
// with its host hints, the preview's flags, the tests' defaults and every UI
// of the shader are generated from this list; ShaderParams must follow it
// field by field, which the layout test checks.
#ifndef GLINTWORK_PARAMETERS_H
#define GLINTWORK_PARAMETERS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// X(name, type, default, min, max, soft_min, soft_max, short_name, label,
//   group, active_when, choices, help)
//
// type         scalar, integer, boolean or color (as the declaration says).
// default      in parentheses: one value, four for a color, 0 or 1 for a
//              boolean.
// bounds       GLINTWORK_BOUND(v) or GLINTWORK_UNBOUNDED. min and max are hard:
//              the UIs refuse values beyond them; soft_min and soft_max are
//              the span a slider shows.
// short_name   the stable short attribute name host applications use.
// active_when  when the parameter has an effect: "" always, "NAME" while
//              that boolean is on, "NAME>0" or "NAME!=0" for a number.
// choices      "" or a menu for an integer: labels for 0, 1, ... split by '|'.
#define GLINTWORK_SHADER_PARAMETERS(X)                                                            \
    X(spread, scalar, (0), GLINTWORK_BOUND(0), GLINTWORK_BOUND(180), GLINTWORK_UNBOUNDED,         \
      GLINTWORK_BOUND(45), "spr", "Spread", "Glossy", "", "",                                     \
      "Width of the glossy lobe in degrees; 0 is a sharp mirror")                                 \
    X(samples, integer, (16), GLINTWORK_BOUND(0), GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(1),        \
      GLINTWORK_BOUND(128), "smp", "Samples", "Glossy", "spread>0", "",                           \
      "Glossy rays per shader call")                                                              \
    X(glossy_depth, integer, (2), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(0),   \
      GLINTWORK_BOUND(8), "gld", "Glossy Depth", "Glossy", "spread>0", "",                        \
      "Glossy sampling only below this reflection depth; negative: at every depth")               \
    X(falloff_start, scalar, (0), GLINTWORK_BOUND(0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED,   \
      GLINTWORK_BOUND(1000), "fst", "Falloff Start", "Falloff", "", "",                           \
      "Distance where reflections begin to fade into the environment; 0 is off")                  \
    X(falloff_range, scalar, (0), GLINTWORK_BOUND(0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED,   \
      GLINTWORK_BOUND(1000), "frg", "Falloff Range", "Falloff", "falloff_start>0", "",            \
      "Length of the fade beyond falloff_start")                                                  \
    X(tint, color, (1, 1, 1, 1), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED,   \
      GLINTWORK_UNBOUNDED, "tnt", "Tint", "Colour", "", "",                                       \
      "Colour multiplied into the reflection; its alpha is not used")                             \
    X(saturation, scalar, (1), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(0),      \
      GLINTWORK_BOUND(2), "sat", "Saturation", "Colour", "", "",                                  \
      "1 keeps the reflected colour, 0 turns it grey, above 1 strengthens it")                    \
    X(use_fresnel, boolean, (0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED,   \
      GLINTWORK_UNBOUNDED, "ufr", "Use Fresnel", "Fresnel", "", "",                               \
      "Weight the reflection by the Fresnel factor")                                              \
    X(ior, scalar, (1.5), GLINTWORK_BOUND(1), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED,           \
      GLINTWORK_BOUND(3), "ior", "IOR", "Fresnel", "use_fresnel", "",                             \
      "Refraction index behind the surface, for the Fresnel factor")                              \
    X(fresnel_weight, scalar, (1), GLINTWORK_BOUND(0), GLINTWORK_BOUND(1), GLINTWORK_UNBOUNDED,   \
      GLINTWORK_UNBOUNDED, "frw", "Fresnel Weight", "Fresnel", "use_fresnel", "",                 \
      "Share of the Fresnel factor in the weight: 1 all of it, 0 none")                           \
    X(tilt, boolean, (0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED,          \
      GLINTWORK_UNBOUNDED, "tlt", "Tilt", "Tilt", "", "",                                         \
      "Tilt the shading normal along y")                                                          \
    X(tilt_amount, scalar, (0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(-1),    \
      GLINTWORK_BOUND(1), "tla", "Tilt Amount", "Tilt", "tilt", "",                               \
      "Tilt of the normal, multiplied by tilt_scale")                                             \
    X(tilt_scale, scalar, (1), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(0),      \
      GLINTWORK_BOUND(1), "tls", "Tilt Scale", "Tilt", "tilt", "",                                \
      "Multiplier of tilt_amount")                                                                \
    X(anisotropy, scalar, (0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(-1),     \
      GLINTWORK_BOUND(1), "ani", "Anisotropy", "Anisotropy", "spread>0", "",                      \
      "Positive narrows the highlight along the surface tangent, negative streaks it along it; "  \
      "0 is off")                                                                                 \
    X(rotation, scalar, (0), GLINTWORK_UNBOUNDED, GLINTWORK_UNBOUNDED, GLINTWORK_BOUND(-180),     \
      GLINTWORK_BOUND(180), "rot", "Rotation", "Anisotropy", "anisotropy!=0", "",                 \
      "Turn of the anisotropic lobe about the mirror direction")                                  \
    X(rotation_units, integer, (0), GLINTWORK_BOUND(0), GLINTWORK_BOUND(1), GLINTWORK_UNBOUNDED,  \
      GLINTWORK_UNBOUNDED, "rtu", "Rotation Units", "Anisotropy", "anisotropy!=0",                \
      "Degrees|Half-turns", "Units of rotation: 0 degrees, 1 half-turns")

// The groups the UIs show the parameters in (the hosts' rollouts, the page's
// sections), in their order. A group a parameter names that is not here
// follows these, in the order the list first names it.
#define GLINTWORK_PARAMETER_GROUPS(X) X("Glossy") X("Anisotropy") X("Falloff") X("Colour") X("Fresnel") X("Tilt")

#ifdef __cplusplus

namespace glintwork {

enum class ParameterType { scalar, integer, boolean, color };

struct Bound {
    bool set;
    double value;
};

struct Parameter {
    const char* name;
    ParameterType type;
    const char* default_text;  // the table's default, as written: "(1, 1, 1, 1)"
    double default_value[4];   // a color's four components; others use [0]
    Bound min, max, soft_min, soft_max;
    const char* short_name;
    const char* label;
    const char* group;
    const char* active_when;
    const char* choices;
    const char* help;
};

#define GLINTWORK_BOUND(value) Bound{true, value}
#define GLINTWORK_UNBOUNDED Bound{false, 0.0}
#define GLINTWORK_PARAMETER_VALUES(...) {__VA_ARGS__}
#define GLINTWORK_PARAMETER_ENTRY(name, type, dflt, min, max, soft_min, soft_max, short_name, label, \
                                  group, active_when, choices, help)                                \
    Parameter{#name, ParameterType::type, #dflt, GLINTWORK_PARAMETER_VALUES dflt, min, max,           \
              soft_min, soft_max, short_name, label, group, active_when, choices, help},

inline constexpr Parameter parameters[] = {GLINTWORK_SHADER_PARAMETERS(GLINTWORK_PARAMETER_ENTRY)};

#undef GLINTWORK_PARAMETER_ENTRY
#undef GLINTWORK_PARAMETER_VALUES
#undef GLINTWORK_BOUND
#undef GLINTWORK_UNBOUNDED

inline constexpr size_t parameter_count = sizeof parameters / sizeof parameters[0];

// The bytes a parameter takes in the record: 32-bit fields, a color four.
constexpr size_t parameter_size(ParameterType type) {
    return type == ParameterType::color ? 16 : 4;
}

// Where the renderer puts a parameter in the record: after all before it.
constexpr size_t parameter_offset(size_t index) {
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i) offset += parameter_size(parameters[i].type);
    return offset;
}

constexpr size_t parameter_record_size() { return parameter_offset(parameter_count); }

// Fills a record of `size` bytes with every parameter's default, where the
// renderer puts it (32-bit floats and integers, a color's four floats), and
// zero between and after them. False, the record untouched, when the list's
// record does not fit into `size` bytes.
inline bool default_record(void* record, size_t size) {
    if (parameter_record_size() > size) return false;
    char* bytes = static_cast<char*>(record);
    memset(bytes, 0, size);
    for (size_t i = 0; i < parameter_count; ++i) {
        const Parameter& p = parameters[i];
        char* field = bytes + parameter_offset(i);
        if (p.type == ParameterType::scalar || p.type == ParameterType::color) {
            int components = p.type == ParameterType::color ? 4 : 1;
            for (int k = 0; k < components; ++k) {
                float value = static_cast<float>(p.default_value[k]);
                memcpy(field + 4 * k, &value, sizeof value);
            }
        } else {
            int32_t value = static_cast<int32_t>(p.default_value[0]);
            memcpy(field, &value, sizeof value);
        }
    }
    return true;
}

// The same for a record type, ShaderParams or one laid out like it.
template <typename Record>
bool default_record(Record* record) {
    return default_record(record, sizeof *record);
}

#define GLINTWORK_GROUP_ENTRY(name) name,
inline constexpr const char* listed_groups[] = {GLINTWORK_PARAMETER_GROUPS(GLINTWORK_GROUP_ENTRY)};
#undef GLINTWORK_GROUP_ENTRY

// The groups of `count` parameters in the UIs' order, each once, into
// `groups` (room for `count`): the listed ones that a parameter names, then
// the others in the order of their first parameter. Returns how many.
inline size_t ordered_groups(const Parameter* list, size_t count, const char** groups) {
    size_t found = 0;
    auto add = [&](const char* group) {
        for (size_t k = 0; k < found; ++k)
            if (strcmp(groups[k], group) == 0) return;
        groups[found++] = group;
    };
    for (const char* listed : listed_groups)
        for (size_t i = 0; i < count; ++i)
            if (strcmp(list[i].group, listed) == 0) {
                add(listed);
                break;
            }
    for (size_t i = 0; i < count; ++i) add(list[i].group);
    return found;
}

// The type's keyword in the declaration.
constexpr const char* type_keyword(ParameterType type) {
    return type == ParameterType::scalar    ? "scalar"
           : type == ParameterType::integer ? "integer"
           : type == ParameterType::boolean ? "boolean"
                                            : "color";
}

}  // namespace glintwork

#endif  // __cplusplus

#endif
