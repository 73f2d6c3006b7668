/*
 * Keeps one table pairing extensions with formats, from which the lookup, the list and the
 * sentence are all made, so a new row reaches all three.
 */
#include "io/model_formats.h"

namespace preview {

namespace {

const struct {
    const char* extension;
    ModelFormat format;
} formats[] = {
    {".obj", ModelFormat::obj}, {".gltf", ModelFormat::gltf}, {".glb", ModelFormat::glb},
    {".fbx", ModelFormat::fbx}, {".ply", ModelFormat::ply},
};

}  // namespace

const ModelFormat* model_format(const std::string& extension) {
    for (const auto& f : formats)
        if (extension == f.extension) return &f.format;
    return nullptr;
}

std::vector<std::string> model_extensions() {
    std::vector<std::string> extensions;
    for (const auto& f : formats) extensions.push_back(f.extension);
    return extensions;
}

std::string model_extensions_text() {
    std::string text;
    const size_t n = sizeof formats / sizeof formats[0];
    // With five rows, the second to fourth follow ", " and the last " or ".
    for (size_t i = 0; i < n; ++i)
        text += (i == 0 ? "" : i + 1 < n ? ", " : " or ") + std::string(formats[i].extension);
    return text;
}

}  // namespace preview
