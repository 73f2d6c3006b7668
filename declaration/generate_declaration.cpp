// Writes the shader's declaration, glintwork.mi, from the parameter list and
// the version, with the Maya attribute editor template and icon: the files a
// renderer and its host applications read to learn the shader's parameters.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "glintwork/parameters.h"
#include "glintwork/version.h"

namespace {

using glintwork::Parameter;
using glintwork::ParameterType;

// The table's default as the declaration writes it: "(1, 1, 1, 1)" becomes
// "1 1 1 1", a boolean's (0) or (1) off or on.
std::string default_literal(const Parameter& p) {
    std::string text;
    for (const char* c = p.default_text; *c != '\0'; ++c) {
        if (*c == '(' || *c == ')' || *c == ',') continue;
        if (*c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += *c;
    }
    if (p.type == ParameterType::boolean) return p.default_value[0] != 0.0 ? "on" : "off";
    return text;
}

// The shortest decimal that reads back as the same double.
std::string number(double value) {
    char text[32];
    if (value == static_cast<double>(static_cast<long long>(value)) && value > -1e15 && value < 1e15) {
        snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value) break;
    }
    return text;
}

// The Maya-style hints after a parameter: its default, its ranges and its
// stable short name, all on one line so that every reader attaches them to
// the parameter they follow. Maya's grammar takes a colour's default as
// three scalars and ranges on scalars and integers alone; anything else
// makes Maya refuse the file, so a list that asks for it stops the build.
std::string hints(const Parameter& p) {
    std::string out = "#: default";
    if (p.type == ParameterType::color) {
        for (int k = 0; k < 3; ++k) out += " " + number(p.default_value[k]);
    } else if (p.type == ParameterType::boolean) {
        out += p.default_value[0] != 0.0 ? " 1" : " 0";
    } else {
        out += " " + default_literal(p);
    }
    bool ranged = p.type == ParameterType::scalar || p.type == ParameterType::integer;
    auto add = [&](const char* key, const glintwork::Bound& bound) {
        if (!bound.set) return;
        if (!ranged) {
            fprintf(stderr, "generate_declaration: %s: a %s takes no %s\n", p.name,
                    glintwork::type_keyword(p.type), key);
            exit(1);
        }
        out += std::string(" ") + key + " " + number(bound.value);
    };
    add("min", p.min);
    add("max", p.max);
    add("softmin", p.soft_min);
    add("softmax", p.soft_max);
    out += std::string(" shortname \"") + p.short_name + "\"";
    return out;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The span a host's UI offers: the hard limit where there is one, else the
// slider's.
bool ui_range(const Parameter& p, double* low, double* high) {
    if (p.type == ParameterType::boolean || p.type == ParameterType::color) return false;
    const glintwork::Bound& lo = p.min.set ? p.min : p.soft_min;
    const glintwork::Bound& hi = p.max.set ? p.max : p.soft_max;
    if (!lo.set || !hi.set) return false;
    *low = lo.value;
    *high = hi.value;
    return true;
}

// The rollouts in the order the UIs show them; the first, Reflection, is
// the shader's Global control.
const char* const rollouts[] = {"Glossy", "Anisotropy", "Falloff", "Colour", "Fresnel", "Tilt"};

std::string gui_block() {
    std::string out =
        "gui \"gui_Glintwork\" {\n"
        "    control \"Global\" \"Global\" (\"uiName\" \"Glintwork Reflection\", \"category\" \"Material\")\n";
    for (const char* rollout : rollouts) {
        out += std::string("    control \"") + rollout + "\" \"struct\" (\"uiName\" \"" + rollout +
               "\") {\n";
        for (const Parameter& p : glintwork::parameters) {
            if (std::string(p.group) != rollout) continue;
            std::string value = p.type == ParameterType::boolean
                                    ? (p.default_value[0] != 0.0 ? "1" : "0")
                                    : default_literal(p);
            out += std::string("        control \"") + p.name + "\" \"" +
                   glintwork::type_keyword(p.type) + "\" (\"uiName\" \"" + p.label + "\", \"value\" " +
                   value;
            double low, high;
            if (ui_range(p, &low, &high)) out += ", \"range\" " + number(low) + " " + number(high);
            out += ")\n";
        }
        out += "    }\n";
    }
    out += "}\n";
    return out;
}

std::string declaration(unsigned long node_id) {
    std::string out =
        "# Glintwork: sharp or glossy reflection, anisotropic along the surface\n"
        "# tangent, turned about the mirror direction, desaturated, Fresnel-weighted\n"
        "# and tinted. Include this file in the scene beside `link \"glintwork.so\"`\n"
        "# (glintwork.dll on Windows). Generated from the library's parameter list.\n"
        "#\n"
        "# Each parameter carries its default, ranges and short name for Maya in a\n"
        "# hint comment after it; the gui block after the declaration describes the\n"
        "# controls for 3ds Max and other hosts. The renderer ignores both.\n"
        "\n"
        "declare shader\n"
        "    color \"Glintwork\" (\n";
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const Parameter& p = glintwork::parameters[i];
        bool last = i + 1 == glintwork::parameter_count;
        std::string line = "        " + padded(glintwork::type_keyword(p.type), 8) +
                           padded("\"" + std::string(p.name) + "\"", 18) + "default " +
                           default_literal(p) + (last ? "" : ",");
        out += padded(line, 52) + hints(p) + "\n";
    }
    out += "    )\n"
           "    version " + std::to_string(GLINTWORK_VERSION) + "\n"
           "    apply material\n"
           "    #: nodeid " + std::to_string(node_id) + "\n"
           "end declare\n"
           "\n" + gui_block();
    return out;
}

// MEL's condition for "the parameter has an effect", from active_when.
std::string mel_condition(const std::string& when) {
    size_t op = when.find_first_of("!>");
    std::string name = when.substr(0, op);
    std::string get = "`getAttr ($node + \"." + name + "\")`";
    if (op == std::string::npos) return "(" + get + " != 0)";
    return "(" + get + " " + when.substr(op) + ")";
}

std::string controlling_name(const std::string& when) { return when.substr(0, when.find_first_of("!>")); }

// Maya's attribute editor: the rollouts, rotation_units as a menu, the
// controls dimmed while they have no effect, then Maya's own sections.
// dimControl reaches only controls the template added itself, so a menu
// of -callCustom is enabled and disabled by its own procedure, under the
// same rule.
std::string ae_template() {
    std::string out =
        "// Attribute editor for the Glintwork shader node. Generated from the\n"
        "// library's parameter list.\n"
        "\n";
    for (const Parameter& p : glintwork::parameters) {
        if (p.choices[0] == '\0') continue;
        std::string items;
        std::string choices = p.choices;
        int index = 0;
        for (size_t begin = 0;; ++index) {
            size_t end = choices.find('|', begin);
            items += " -enumeratedItem " + std::to_string(index) + " \"" +
                     choices.substr(begin, end == std::string::npos ? end : end - begin) + "\"";
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        std::string proc = std::string("AEGlintworkMenu_") + p.name;
        std::string control = proc + "Control";
        bool dims = p.active_when[0] != '\0';
        std::string enable = dims ? "    " + proc + "Enable(plugNode($attr));\n" : "";
        if (dims) {
            out += "global proc " + proc + "Enable(string $node)\n{\n"
                   "    if (`attrEnumOptionMenuGrp -exists " + control + "`)\n"
                   "        attrEnumOptionMenuGrp -edit -enable (" + mel_condition(p.active_when) + ") " +
                   control + ";\n}\n\n";
        }
        out += "global proc " + proc + "New(string $attr)\n{\n"
               "    attrEnumOptionMenuGrp -label \"" + p.label + "\"" + items + " -attribute $attr " +
               control + ";\n" + enable + "}\n\n";
        out += "global proc " + proc + "Replace(string $attr)\n{\n"
               "    attrEnumOptionMenuGrp -edit -attribute $attr " + control + ";\n" + enable + "}\n\n";
    }
    out += "global proc AEGlintworkDim(string $node)\n"
           "{\n";
    for (const Parameter& p : glintwork::parameters) {
        if (p.active_when[0] == '\0') continue;
        if (p.choices[0] != '\0') {
            out += std::string("    AEGlintworkMenu_") + p.name + "Enable $node;\n";
        } else {
            out += std::string("    editorTemplate -dimControl $node \"") + p.name + "\" (!" +
                   mel_condition(p.active_when) + ");\n";
        }
    }
    out += "}\n\n";
    out += "global proc AEGlintworkTemplate(string $nodeName)\n"
           "{\n"
           "    AEswatchDisplay $nodeName;\n"
           "    editorTemplate -beginScrollLayout;\n";
    for (const char* rollout : rollouts) {
        out += std::string("    editorTemplate -beginLayout \"") + rollout + "\" -collapse 0;\n";
        for (const Parameter& p : glintwork::parameters) {
            if (std::string(p.group) != rollout) continue;
            bool controls = false;
            for (const Parameter& q : glintwork::parameters)
                if (q.active_when[0] != '\0' && controlling_name(q.active_when) == p.name) controls = true;
            if (p.choices[0] != '\0') {
                std::string proc = std::string("AEGlintworkMenu_") + p.name;
                out += "        editorTemplate -callCustom \"" + proc + "New\" \"" + proc +
                       "Replace\" \"" + p.name + "\";\n";
            } else {
                out += std::string("        editorTemplate -label \"") + p.label + "\" -addControl \"" +
                       p.name + "\"" + (controls ? " \"AEGlintworkDim\"" : "") + ";\n";
            }
        }
        out += "    editorTemplate -endLayout;\n";
    }
    out += "    AEdependNodeTemplate $nodeName;\n"
           "    editorTemplate -addExtraControls;\n"
           "    editorTemplate -endScrollLayout;\n"
           "}\n";
    return out;
}

// The node's 32x32 icon: a grey ball with a bright glint.
std::string icon() {
    const int size = 32;
    std::string out =
        "/* XPM */\n"
        "static char *render_Glintwork[] = {\n"
        "\"32 32 5 1\",\n"
        "\"  c None\",\n"
        "\". c #303846\",\n"
        "\"+ c #6C7A90\",\n"
        "\"@ c #B8C4D6\",\n"
        "\"# c #FFFFFF\",\n";
    for (int y = 0; y < size; ++y) {
        out += "\"";
        for (int x = 0; x < size; ++x) {
            double dx = (x + 0.5 - size / 2.0) / 14.0, dy = (y + 0.5 - size / 2.0) / 14.0;
            double r2 = dx * dx + dy * dy;
            double gx = dx + 0.38, gy = dy + 0.38;
            double glint = gx * gx + gy * gy;
            char c = r2 > 1.0 ? ' ' : glint < 0.03 ? '#' : glint < 0.2 ? '@' : r2 < 0.6 ? '+' : '.';
            out += c;
        }
        out += y + 1 < size ? "\",\n" : "\"\n";
    }
    out += "};\n";
    return out;
}

bool write_file(const char* path, const std::string& text) {
    FILE* file = fopen(path, "wb");
    bool ok = file != nullptr && fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && fclose(file) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s OUTPUT.mi NODE_ID AETEMPLATE.mel ICON.xpm\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    unsigned long node_id = strtoul(argv[2], &end, 0);
    if (*argv[2] == '\0' || *end != '\0') {
        fprintf(stderr, "%s: node id '%s' is not a number\n", argv[0], argv[2]);
        return 2;
    }
    const char* files[] = {argv[1], argv[3], argv[4]};
    std::string texts[] = {declaration(node_id), ae_template(), icon()};
    for (int i = 0; i < 3; ++i) {
        if (!write_file(files[i], texts[i])) {
            fprintf(stderr, "%s: cannot write %s\n", argv[0], files[i]);
            return 1;
        }
    }
    return 0;
}
