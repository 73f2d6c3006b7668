// --export FILE: the look written for today's renderers, by FILE's
// extension: a MaterialX document (.mtlx) with a Standard Surface, or a
// Python script for Blender (.py) that builds the look and, asked to,
// renders it in the preview's own scene with Cycles.
#ifndef GLINTWORK_PREVIEW_EXPORT_FILE_H
#define GLINTWORK_PREVIEW_EXPORT_FILE_H

#include <string>
#include <vector>

#include "export/look_mapping.h"
#include "look/options.h"

namespace preview {

enum class ExportFormat { materialx, blender };

// By the file name's extension; throws UsageError naming --export and the
// extension for any other.
ExportFormat export_format(const std::string& path);

// The look's name in the exported files, from the file's base name: an
// XML name and a Python identifier (letters, digits and '_').
std::string look_name(const std::string& path);

// A 32-bit float as the shortest decimal that reads back as it.
std::string float_text(float value);

// The parameters that differ from their defaults, for the files' comments:
// "spread 12, use_fresnel on" or, as_flags, "--spread 12 --use-fresnel on".
std::string changed_parameters(const ShaderParams& params, bool as_flags);

// The files' text. The Blender script reads the environment from
// `environment_file`, a name beside it.
std::string materialx_document(const std::string& name, const Options& options, const MappedLook& look);
std::string blender_script(const std::string& name, const Options& options, const MappedLook& look,
                           const std::string& environment_file);

// The scene's lighting as a latitude-longitude OpenEXR image: the --env
// file's values, or the built-in studio sampled at 2048 x 1024.
std::vector<unsigned char> environment_exr(const Options& options);

// Writes options.export_file (and a Blender script's environment beside
// it), each whole or not at all; one notice line on standard error names
// what has no counterpart. Throws UsageError.
void export_look(const Options& options);

}  // namespace preview

#endif
