// The look as a Python script for Blender 3.4 or later: the look's values
// in LOOK, the preview's scene in SCENE (from the renderer's own table), then
// blender_look.py, which builds the material and, asked to, that scene
// around it and renders it with Cycles.
#include "export/export_file.h"

#include "glintwork/version.h"
#include "scene/scene_layout.h"

namespace preview {

// Appended as a C string at the very end of the script, so it must end in a null character and may
// rely on the names assigned above it.
extern const char blender_look_text[];

namespace {

// Standard base64, for the environment a script carries.
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 digits,
    // and no bytes give an empty string.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits from the top, and missing ones stay zero. A single last byte 77
        // gives the digits 19 and 16, then two '=' for the absent bytes: "TQ==".
        unsigned v = static_cast<unsigned>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        text += digits[(v >> 18) & 63];
        text += digits[(v >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return text;
}

// Writes one lobe as a Python dict literal. Without a Fresnel blend the entry is None, and the
// lobe's ior and weight are left out altogether. The distribution goes between quotes unescaped,
// so it must hold no quote or backslash.
std::string lobe_dict(const MappedLobe& lobe, float colour_scale) {
    float colour[3] = {lobe.color[0] * colour_scale, lobe.color[1] * colour_scale, lobe.color[2] * colour_scale};
    std::string fresnel = lobe.fresnel ? "{\"ior\": " + value_text(lobe.ior) + ", \"weight\": " +
                                             value_text(lobe.weight) + "}"
                                       : "None";
    return std::string("{\"distribution\": \"") + lobe.distribution + "\", \"roughness\": " +
           value_text(lobe.roughness) + ", \"anisotropy\": " + value_text(lobe.anisotropy) +
           ", \"rotation\": " + value_text(lobe.rotation) + ",\n                  \"color\": " +
           "(" + colour_text(colour) + ")" + ", \"fresnel\": " + fresnel + "}";
}

// A count of 1 would give "(x)", which Python reads as a plain number and not a tuple; the callers
// here pass 2 or 3.
std::string tuple_text(const float* values, int count) {
    std::string text = "(";
    for (int i = 0; i < count; ++i) text += (i > 0 ? ", " : "") + value_text(values[i]);
    return text + ")";
}

// Copies the coordinates into an array, so that tuple_text does not depend on how Vector3 lays out
// its members.
std::string point_text(Vector3 p) {
    const float xyz[3] = {p.x, p.y, p.z};
    return tuple_text(xyz, 3);
}

// The default scene, the ball's, in the preview's coordinates (y up).
std::string scene_dict() {
    const SceneLayout& l = scene_layout;
    // Eye, aim, floor radius and checker square come from placing the scene around this ball, so
    // the ball written below must be the same one.
    ScenePlacement p = place_scene(l.ball_centre, l.ball_radius);
    std::string text = "SCENE = {\n";
    text += "    \"camera\": {\"eye\": " + point_text(p.eye) + ", \"aim\": " + point_text(p.aim) +
            ", \"vertical_fov\": " + value_text(l.vertical_fov_degrees) + "},\n";
    text += "    \"ball\": {\"centre\": " + point_text(l.ball_centre) + ", \"radius\": " + value_text(l.ball_radius) +
            "},\n";
    // The horizon dip is multiplied by the placement's length unit before it is written, while the
    // light, the tint and the fade start go out as the layout holds them.
    text += "    \"floor\": {\"radius\": " + value_text(p.floor_radius) + ", \"checker_square\": " +
            value_text(p.checker_square) + ", \"checker_albedo\": " + tuple_text(l.checker_albedo, 2) +
            ", \"light\": " + value_text(l.floor_light) + ",\n              \"tint\": " +
            tuple_text(l.floor_tint, 3) + ", \"fade_start\": " + value_text(l.floor_fade_start) +
            ", \"horizon_dip\": " + value_text(l.horizon_dip * p.length_unit) + "},\n";
    return text + "}\n";
}

}  // namespace

// Puts the script together in the order Python runs it: comments, LOOK, SCENE, the optional
// environment, then the fixed code. Both `name` and `environment_file` are pasted into comments
// and quoted strings without escaping, so they must be free of quotes, backslashes and line
// breaks, as look_identifier's results are.
std::string blender_script(const std::string& name, const Options& options, const MappedLook& look,
                           const std::string& environment_file, const std::vector<unsigned char>* embedded) {
    const RenderSettings& s = options.settings;
    // Written as flags so that the comment is a command line which gives the same shader
    // parameters; with all of them at their defaults it is empty and the command stands alone.
    std::string flags = changed_parameters(s.params, true);
    std::string text;
    text += "# Glintwork look \"" + name + "\" for Blender 3.4 or later, exported by glintwork-preview " +
            std::to_string(GLINTWORK_VERSION) + " from\n#   glintwork-preview" +
            (flags.empty() ? "" : " " + flags) + "\n";
    text += "# Run in Blender it builds the material \"" + name +
            "\": one glossy lobe (Cycles' toon cone, or with anisotropy\n"
            "# a Beckmann lobe) fitted to the preview's renders, weighted by the shader's own Fresnel blend;\n"
            "# no diffuse base.\n";
    text += "#   blender -b --factory-startup -P " + name + ".py -- --scene OUT.hdr [--width W --height H --samples N]\n";
    text += "# also builds the preview's default scene around it (lit by " + environment_file +
            ", beside this file)\n# and renders it with Cycles to OUT (.hdr or .exr); --lobe materialx renders "
            "the lobe of the .mtlx export instead.\n";
    if (std::string note = without_counterpart_note(look.blender_without_counterpart, "Cycles"); !note.empty())
        text += "# " + note + "\n";
    text += "LOOK = {\n";
    text += "    \"name\": \"" + name + "\",\n";
    text += "    \"blender\": " + lobe_dict(look.blender, 1.0f) + ",\n";
    // The dict has no entry for the specular weight that was fitted beside this lobe, so the
    // weight is multiplied into the colour: a tint of 1, 0.5, 0.2 with a weight of 0.5 is written
    // as 0.5, 0.25, 0.1.
    text += "    \"materialx\": " + lobe_dict(look.materialx, look.specular) + ",\n";
    text += "    \"environment\": \"" + environment_file + "\",\n";
    // The sample count is the one map_look worked out, held to 64 to 4096, and not the preview's
    // own: 16 pixel samples with 8 glossy samples each become 128.
    text += "    \"width\": " + std::to_string(s.width) + ", \"height\": " + std::to_string(s.height) +
            ", \"samples\": " + std::to_string(look.cycles_samples) +
            ", \"max_depth\": " + std::to_string(s.max_depth) + ",\n";
    text += "}\n";
    text += "# The preview's scene, in its own coordinates (y up).\n";
    text += scene_dict();
    // Null when export_look has written the environment as a file of its own; export_download
    // passes the bytes, since it hands over a single file.
    if (embedded != nullptr) {
        // One long line: Python reads it as fast as any.
        text += "# The environment, written beside this file as " + environment_file + " when it is not there.\n";
        text += "ENVIRONMENT_EXR_BASE64 = \"" + base64(*embedded) + "\"\n";
    }
    // Must come last: Python runs from the top, and LOOK and SCENE have to be assigned before code
    // that reads them.
    text += blender_look_text;
    return text;
}

}  // namespace preview
