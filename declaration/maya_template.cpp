// AEGlintworkTemplate.mel: Maya's attribute editor for the Glintwork node.
#include "writers.h"

namespace declaration {

namespace {

using glintwork::Parameter;

// MEL's condition for "the parameter has an effect", from active_when.
std::string mel_condition(const std::string& when) {
    // Splits at the operator: "a>2" gives the name "a" and a comparison of that attribute with
    // ">2". A bare "a" has no operator and is tested against 0.
    size_t op = when.find_first_of("!>");
    std::string name = when.substr(0, op);
    std::string get = "`getAttr ($node + \"." + name + "\")`";
    if (op == std::string::npos) return "(" + get + " != 0)";
    return "(" + get + " " + when.substr(op) + ")";
}

std::string controlling_name(const std::string& when) { return when.substr(0, when.find_first_of("!>")); }

}  // namespace

// Maya's attribute editor: the rollouts, rotation_units as a menu, the
// controls dimmed while they have no effect, then Maya's own sections.
// dimControl reaches only controls the template added itself, so a menu
// of -callCustom is enabled and disabled by its own procedure, under the
// same rule.
std::string maya_template(ParameterList list) {
    std::string out =
        "// Attribute editor for the Glintwork shader node. Generated from the\n"
        "// library's parameter list.\n"
        "\n";
    for (const Parameter& p : list) {
        if (p.choices[0] == '\0') continue;
        std::string items;
        std::string choices = p.choices;
        int index = 0;
        // Splits at the bars. For "A|B" the first pass adds item 0 "A"; the second finds no bar,
        // takes the rest as item 1 "B" and leaves the loop.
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
        // The New and Replace procedures receive a plug, while the Enable procedure wants the node
        // alone, so plugNode extracts it. Without a condition the line stays empty and no Enable
        // procedure is written.
        std::string enable = dims ? "    " + proc + "Enable(plugNode($attr));\n" : "";
        if (dims) {
            // The -exists test lets AEGlintworkDim call this procedure while the menu has not been
            // built.
            out += "global proc " + proc + "Enable(string $node)\n{\n"
                   "    if (`attrEnumOptionMenuGrp -exists " + control + "`)\n"
                   "        attrEnumOptionMenuGrp -edit -enable (" + mel_condition(p.active_when) + ") " +
                   control + ";\n}\n\n";
        }
        out += "global proc " + proc + "New(string $attr)\n{\n"
               "    attrEnumOptionMenuGrp -label \"" + p.label + "\"" + items + " -attribute $attr " +
               control + ";\n" + enable + "}\n\n";
        // Maya calls the Replace procedure when the editor moves to another node: it reattaches
        // the existing menu instead of building a second one, and sets its enabled state afresh.
        out += "global proc " + proc + "Replace(string $attr)\n{\n"
               "    attrEnumOptionMenuGrp -edit -attribute $attr " + control + ";\n" + enable + "}\n\n";
    }
    out += "global proc AEGlintworkDim(string $node)\n"
           "{\n";
    for (const Parameter& p : list) {
        if (p.active_when[0] == '\0') continue;
        if (p.choices[0] != '\0') {
            out += std::string("    AEGlintworkMenu_") + p.name + "Enable $node;\n";
        } else {
            // -dimControl dims when its argument is true, so the condition is negated here, while
            // -enable in the menu procedure takes it as it is.
            out += std::string("    editorTemplate -dimControl $node \"") + p.name + "\" (!" +
                   mel_condition(p.active_when) + ");\n";
        }
    }
    out += "}\n\n";
    out += "global proc AEGlintworkTemplate(string $nodeName)\n"
           "{\n"
           "    AEswatchDisplay $nodeName;\n"
           "    editorTemplate -beginScrollLayout;\n";
    for (const char* rollout : rollouts(list)) {
        out += std::string("    editorTemplate -beginLayout \"") + rollout + "\" -collapse 0;\n";
        for (const Parameter& p : list) {
            // Made a std::string so that the characters are compared; equal group names may sit at
            // different addresses.
            if (std::string(p.group) != rollout) continue;
            bool controls = false;
            for (const Parameter& q : list)
                if (q.active_when[0] != '\0' && controlling_name(q.active_when) == p.name) controls = true;
            if (p.choices[0] != '\0') {
                std::string proc = std::string("AEGlintworkMenu_") + p.name;
                out += "        editorTemplate -callCustom \"" + proc + "New\" \"" + proc +
                       "Replace\" \"" + p.name + "\";\n";
            } else {
                // When another parameter's active_when names this one, AEGlintworkDim becomes its
                // change command, so editing it refreshes the controls that depend on it.
                out += std::string("        editorTemplate -label \"") + p.label + "\" -addControl \"" +
                       p.name + "\"" + (controls ? " \"AEGlintworkDim\"" : "") + ";\n";
            }
        }
        out += "    editorTemplate -endLayout;\n";
    }
    // -addExtraControls gathers the attributes no earlier line has placed, so it has to come after
    // the rollouts.
    out += "    AEdependNodeTemplate $nodeName;\n"
           "    editorTemplate -addExtraControls;\n"
           "    editorTemplate -endScrollLayout;\n"
           "}\n";
    return out;
}

}  // namespace declaration
