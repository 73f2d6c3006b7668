// A reader for the shader's declaration file as the renderer and its hosts
// see it: the declare block, the Maya-style hint comments after each
// parameter and in the requirement section, and the gui block. It refuses
// what a host would refuse: a malformed or misplaced hint, a hint inside an
// ordinary comment, a gui control that names no parameter.
#ifndef GLINTWORK_DECLARATION_MI_READER_H
#define GLINTWORK_DECLARATION_MI_READER_H

#include <string>
#include <vector>

namespace declaration {

struct MiBound {
    bool set = false;
    double value = 0.0;
};

struct MiParameter {
    std::string type, name;
    std::vector<double> default_value;  // on/off read as 1/0
    int line = 0;
    // From the hint comments.
    std::vector<double> hint_default;
    bool has_hint_default = false;
    MiBound min, max, soft_min, soft_max;
    std::string short_name;
    bool hidden = false;
};

struct MiControl {
    std::string name, type, label;
    std::string rollout;  // the enclosing struct control's name, or ""
    std::vector<double> value;
    bool has_value = false;
    bool has_range = false;
    double range[2] = {0.0, 0.0};
    bool hidden = false;
    int line = 0;
};

struct MiFile {
    std::string shader_name, result_type;
    std::vector<MiParameter> parameters;
    bool has_version = false;
    int version = 0;
    std::vector<std::string> apply;
    bool has_node_id = false;
    unsigned long node_id = 0;
    // The gui block, if any.
    std::string gui_name;
    std::string global_label, category;  // of the "Global" control
    std::vector<std::string> rollouts;   // in order
    std::vector<MiControl> controls;     // the parameters' controls, in order
};

// Reads a file holding one shader declaration and at most one gui block.
// False with "line N: reason" in *error.
bool read_mi(const std::string& text, MiFile* file, std::string* error);

// The hint's default is the declared one, as far as Maya reads it (a
// colour's first three components).
bool hint_default_matches(const MiParameter& parameter);

// The declared parameters against the library's parameter list: each once,
// in order, with its type, default, hints, short name and gui control.
// Appends one line per difference to *problems.
void compare_with_parameter_list(const MiFile& file, std::vector<std::string>* problems);

}  // namespace declaration

#endif
