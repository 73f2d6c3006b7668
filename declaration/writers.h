// The files the renderer and its hosts read to learn the shader's
// parameters, each written from a parameter list (the library's, or a test's
// own): the declaration with its hints and gui block, Maya's attribute
// editor template, Maya's node icon.
#ifndef GLINTWORK_DECLARATION_WRITERS_H
#define GLINTWORK_DECLARATION_WRITERS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "glintwork/parameters.h"

namespace declaration {

struct ParameterList {
    const glintwork::Parameter* items;
    size_t count;
    const glintwork::Parameter* begin() const { return items; }
    const glintwork::Parameter* end() const { return items + count; }
};

inline ParameterList shader_parameters() { return {glintwork::parameters, glintwork::parameter_count}; }

// The rollouts in the UIs' order (glintwork::ordered_groups).
std::vector<const char*> rollouts(ParameterList list);

// glintwork.mi. False with the reason when the list asks for what Maya's
// hint grammar cannot say (a range on a colour or boolean).
bool mi_declaration(ParameterList list, unsigned long node_id, int version, std::string* text,
                    std::string* error);

// AEGlintworkTemplate.mel.
std::string maya_template(ParameterList list);

// render_Glintwork.xpm.
std::string maya_icon();

}  // namespace declaration

#endif
