// --export FILE: the look written for today's renderers, by FILE's
// extension: a MaterialX document (.mtlx) with a Standard Surface, or a
// Python script for Blender (.py) that builds the look and, asked to,
// renders it in the preview's own scene with Cycles.
#ifndef GLINTWORK_PREVIEW_EXPORT_FILE_H
#define GLINTWORK_PREVIEW_EXPORT_FILE_H

#include <string>
#include <vector>

#include "common/number_text.h"
#include "export/look_mapping.h"
#include "options/options.h"
#include "scene/scene.h"

namespace preview {

enum class ExportFormat { materialx, blender };

// By the file name's extension; throws UsageError naming --export and the
// extension for any other.
ExportFormat export_format(const std::string& path);

// The look's name in the exported files: an XML name and a Python
// identifier (letters, digits and '_'), from any text, or from a file's
// base name.
std::string look_identifier(const std::string& text);
std::string look_name(const std::string& path);

// A colour's three as "r, g, b", each as value_text writes a float (the
// files' numbers are the shader's floats, written as floats).
std::string colour_text(const float* rgb);

// Whether the parameter's value differs from its default (a colour's alpha
// aside), and the value as the files write it: "12", "on", "1,0.5,0.2".
bool parameter_changed(const ShaderParams& params, const ShaderFlag& flag);
std::string parameter_value_text(const ShaderParams& params, const ShaderFlag& flag);

// The parameters that differ from their defaults, for the files' comments:
// "spread 12, use_fresnel on" or, as_flags, "--spread 12 --use-fresnel on".
std::string changed_parameters(const ShaderParams& params, bool as_flags);

// The files' text. The Blender script reads the environment from
// `environment_file`, a name beside it; with `embedded` it carries that
// file's bytes and writes them there when they are missing.
std::string materialx_document(const std::string& name, const Options& options, const MappedLook& look);
std::string blender_script(const std::string& name, const Options& options, const MappedLook& look,
                           const std::string& environment_file,
                           const std::vector<unsigned char>* embedded = nullptr);

// The scene's lighting as a latitude-longitude OpenEXR image: the map's
// values (`label`'s file name names it in the file), or with no map the built-in
// studio sampled at 2048 x 1024.
std::vector<unsigned char> environment_exr(const EnvironmentMap* map, const std::string& label);

// The look's one file for a download, the Blender script carrying its
// environment: the file's name (NAME.mtlx or NAME.py) in *file_name.
std::string export_download(ExportFormat format, const std::string& name, const Options& options,
                            const EnvironmentMap* environment, std::string* file_name);

// Writes options.export_file (and a Blender script's environment beside
// it), each whole or not at all; one notice line on standard error names
// what has no counterpart. Throws UsageError.
void export_look(const Options& options);

}  // namespace preview

#endif
