// The model formats the preview reads, told apart by the file's extension:
// the one table of them, which the loader, its checks of a file's claims,
// the help and the page's listings read. Built with or without models (a
// build without them still names what it would read).
#ifndef GLINTWORK_PREVIEW_MODEL_FORMATS_H
#define GLINTWORK_PREVIEW_MODEL_FORMATS_H

#include <string>
#include <vector>

namespace preview {

enum class ModelFormat { obj, gltf, glb, fbx, ply };

// The format of a model file with this extension (lower case, with its
// dot, as lower_extension gives it), or null for one the preview does not
// read.
const ModelFormat* model_format(const std::string& extension);

// Every extension of a model, in the table's order: ".obj", ".gltf", ...
std::vector<std::string> model_extensions();

// The same as a reader's list: ".obj, .gltf, .glb, .fbx or .ply".
std::string model_extensions_text();

}  // namespace preview

#endif
