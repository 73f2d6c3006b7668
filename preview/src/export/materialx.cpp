// The look as a MaterialX 1.38 document: a Standard Surface with its base
// off, one specular lobe carrying the look, and the material around it.
#include "export/export_file.h"

#include <math.h>

#include <algorithm>

#include "glintwork/version.h"

namespace preview {

std::string materialx_document(const std::string& name, const Options& options, const MappedLook& look) {
    const MappedLobe& lobe = look.materialx;
    // Standard Surface's anisotropy widens the lobe along the tangent
    // (never across it), as Cycles' negative one does; Cycles' positive
    // one widens it across, the axis turned a quarter turn. Its anisotropy
    // a gives the lobe widths' ratio 1 / (1 - a), Cycles' b 1 / (1 - |b|)^2.
    float magnitude = fabsf(lobe.anisotropy);
    float anisotropy = std::min(1.0f, 1.0f - (1.0f - magnitude) * (1.0f - magnitude));
    float rotation = lobe.rotation + (lobe.anisotropy > 0.0f ? 0.25f : 0.0f);
    if (rotation >= 1.0f) rotation -= 1.0f;
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    std::string look_text = changed_parameters(options.settings.params, false);
    std::string surface = name + "_surface";
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<!-- Glintwork look \"" + name + "\" (" + (look_text.empty() ? "the defaults" : look_text) +
            "), exported by glintwork-preview " + std::to_string(GLINTWORK_VERSION) +
            ": one Standard Surface specular lobe, its roughness and anisotropy fitted to the preview's "
            "renders, its IOR and weight to the shader's Fresnel factor; the base is off. -->\n";
    std::string note = without_counterpart_note(look.materialx_without_counterpart, "Standard Surface");
    if (!note.empty()) text += "<!-- " + note + " -->\n";
    text += "<materialx version=\"1.38\" colorspace=\"lin_rec709\">\n";
    text += "  <standard_surface name=\"" + surface + "\" type=\"surfaceshader\">\n";
    auto input = [&](const char* input_name, const char* type, const std::string& value) {
        text += std::string("    <input name=\"") + input_name + "\" type=\"" + type + "\" value=\"" + value + "\" />\n";
    };
    input("base", "float", "0");
    input("base_color", "color3", colour_text(black));
    input("metalness", "float", "0");
    input("specular", "float", value_text(look.specular));
    input("specular_color", "color3", colour_text(lobe.color));
    input("specular_roughness", "float", value_text(lobe.roughness));
    input("specular_IOR", "float", value_text(lobe.ior));
    input("specular_anisotropy", "float", value_text(anisotropy));
    input("specular_rotation", "float", value_text(rotation));
    input("opacity", "color3", colour_text(white));
    text += "  </standard_surface>\n";
    text += "  <surfacematerial name=\"" + name + "\" type=\"material\">\n";
    text += "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"" + surface + "\" />\n";
    text += "  </surfacematerial>\n";
    text += "</materialx>\n";
    return text;
}

}  // namespace preview
