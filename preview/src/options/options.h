// The command line: the shader's parameters under the names glintwork.mi
// gives them, with its defaults, and the preview's own flags.
#ifndef GLINTWORK_PREVIEW_OPTIONS_H
#define GLINTWORK_PREVIEW_OPTIONS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "glintwork/parameters.h"
#include "render/render.h"
#include "scene/mesh.h"

namespace preview {

// A shader parameter as a flag, from the library's parameter list.
// Its type, hard range and help are the parameter's own.
struct ShaderFlag {
    const char* name;  // as the declaration names it
    std::string default_text;
    size_t offset;  // in ShaderParams
    const glintwork::Parameter* parameter;
};

const std::vector<ShaderFlag>& shader_parameters();
// By declared name, with '-' or '_' between words; null if unknown.
const ShaderFlag* find_parameter(const std::string& name);
std::string flag_name(const ShaderFlag& flag_info);
ShaderParams default_shader_params();
// Parses `text` into the parameter's field; throws UsageError starting
// with `where` (the flag) when it is not a value of the parameter's kind
// or out of the declared range.
void set_parameter(ShaderParams* params, const ShaderFlag& flag_info, const std::string& text,
                   const std::string& where);

// A render setting by its flag's name without the dashes (width, height,
// spp, threads, max-depth; render_settings): the command line's check and
// message.
// Null for another name.
const RenderSettingInfo* find_render_setting(const std::string& name);
void set_render_setting(RenderSettings* settings, const std::string& name, const std::string& text);

struct Options {
    RenderSettings settings;
    std::string library;
    std::string environment;
    std::string output = "preview.png";
    std::string mesh;  // replaces the ball when given
    std::string export_file;  // --export: the look written out instead of rendered
    MeshPlacement placement;
    unsigned long long mesh_memory = 0;  // --mesh-memory, in bytes; 0: the default
    bool exr_float = false;  // .exr output in 32-bit float instead of half
    bool quiet = false;
    const ShaderFlag* sweep = nullptr;
    std::vector<std::string> sweep_values;
};

// "NAME=V1,V2,..." as --sweep takes it, each value checked against
// options->settings.params.
void set_sweep(Options* options, const std::string& text);
// The image, the samples and the rays of the run against the preview's
// limits; sets settings.max_rays.
void check_limits(Options* options);
// --export with a sweep or a model, from the command line or the page:
// throws UsageError naming what to leave out.
void check_export_look(bool sweep, bool mesh);

// --mesh-memory's value, GiB as a decimal number, in bytes (whole MiB);
// throws UsageError naming the flag. Its --help line, which --serve shares.
unsigned long long parse_mesh_memory(const std::string& text);
std::string mesh_memory_help();

// Throws UsageError on bad input; HelpRequested (errors.h) after printing
// the help.
Options parse_command_line(int argc, char** argv);

}  // namespace preview

#endif
