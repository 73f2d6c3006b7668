// glintwork.mi: the declare block with Maya's hint comments after each
// parameter and the node id in the requirement section, then the gui block
// 3ds Max and other hosts build their controls from.
#include <stdio.h>

#include "numbers/number_text.h"
#include "writers.h"

namespace declaration {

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

// The Maya-style hints after a parameter: its default, its ranges and its
// stable short name, all on one line so that every reader attaches them to
// the parameter they follow. Maya's grammar takes a colour's default as
// three scalars and ranges on scalars and integers alone; anything else
// makes Maya refuse the file, so a list that asks for it is refused here.
bool hints(const Parameter& p, std::string* out, std::string* error) {
    *out = "#: default";
    if (p.type == ParameterType::color) {
        for (int k = 0; k < 3; ++k) *out += " " + numbers::value_text(p.default_value[k]);
    } else if (p.type == ParameterType::boolean) {
        *out += p.default_value[0] != 0.0 ? " 1" : " 0";
    } else {
        *out += " " + default_literal(p);
    }
    bool ranged = p.type == ParameterType::scalar || p.type == ParameterType::integer;
    const struct {
        const char* key;
        const glintwork::Bound& bound;
    } bounds[] = {{"min", p.min}, {"max", p.max}, {"softmin", p.soft_min}, {"softmax", p.soft_max}};
    for (const auto& b : bounds) {
        if (!b.bound.set) continue;
        if (!ranged) {
            *error = std::string(p.name) + ": a " + glintwork::type_keyword(p.type) + " takes no " + b.key;
            return false;
        }
        *out += std::string(" ") + b.key + " " + numbers::value_text(b.bound.value);
    }
    *out += std::string(" shortname \"") + p.short_name + "\"";
    return true;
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

// The rollouts in the UIs' order; before them the Global control, which
// names the shader and stands for its Reflection rollout.
std::string gui_block(ParameterList list) {
    std::string out =
        "gui \"gui_Glintwork\" {\n"
        "    control \"Global\" \"Global\" (\"uiName\" \"Glintwork Reflection\", \"category\" \"Material\")\n";
    for (const char* rollout : rollouts(list)) {
        out += std::string("    control \"") + rollout + "\" \"struct\" (\"uiName\" \"" + rollout +
               "\") {\n";
        for (const Parameter& p : list) {
            if (std::string(p.group) != rollout) continue;
            std::string value = p.type == ParameterType::boolean
                                    ? (p.default_value[0] != 0.0 ? "1" : "0")
                                    : default_literal(p);
            out += std::string("        control \"") + p.name + "\" \"" +
                   glintwork::type_keyword(p.type) + "\" (\"uiName\" \"" + p.label + "\", \"value\" " +
                   value;
            double low, high;
            if (ui_range(p, &low, &high))
                out += ", \"range\" " + numbers::value_text(low) + " " + numbers::value_text(high);
            out += ")\n";
        }
        out += "    }\n";
    }
    out += "}\n";
    return out;
}

}  // namespace

std::vector<const char*> rollouts(ParameterList list) {
    std::vector<const char*> groups(list.count);
    groups.resize(glintwork::ordered_groups(list.items, list.count, groups.data()));
    return groups;
}

bool mi_declaration(ParameterList list, unsigned long node_id, int version, std::string* text,
                    std::string* error) {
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
    for (size_t i = 0; i < list.count; ++i) {
        const Parameter& p = list.items[i];
        bool last = i + 1 == list.count;
        std::string line = "        " + padded(glintwork::type_keyword(p.type), 8) +
                           padded("\"" + std::string(p.name) + "\"", 18) + "default " +
                           default_literal(p) + (last ? "" : ",");
        std::string hint;
        if (!hints(p, &hint, error)) return false;
        out += padded(line, 52) + hint + "\n";
    }
    out += "    )\n"
           "    version " + std::to_string(version) + "\n"
           "    apply material\n"
           "    #: nodeid " + std::to_string(node_id) + "\n"
           "end declare\n"
           "\n" + gui_block(list);
    *text = out;
    return true;
}

}  // namespace declaration
