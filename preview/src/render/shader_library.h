// Loading the shader library the way the renderer does.
#ifndef GLINTWORK_PREVIEW_SHADER_LIBRARY_H
#define GLINTWORK_PREVIEW_SHADER_LIBRARY_H

#include <string>

#include "glintwork/glintwork.h"

namespace preview {

// The library built beside this program, or the installed one in lib/.
std::string default_library_path();

// The loader's message about the file it opened under `loader_name`
// (InputFile::loader_name), naming it by `path` as the user gave it.
std::string as_given(std::string message, const std::string& loader_name, const std::string& path);

// Opens the file (a regular file only, and one whose loading does not end
// the process), checks its exports and that its version is this build's
// GLINTWORK_VERSION, and hands it this program's module. Throws UsageError naming --library on failure.
GlintworkFn load_shader_library(const std::string& path);

}  // namespace preview

#endif
