// OpenEXR images: the render written as linear RGB, half or float, with
// the shader's parameters and the render settings as header attributes;
// latitude-longitude environments read from .exr files.
#ifndef GLINTWORK_PREVIEW_EXR_FILE_H
#define GLINTWORK_PREVIEW_EXR_FILE_H

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "scene/scene.h"

namespace preview {

struct ExrAttribute {
    enum Kind { number, integer, text, colour };
    std::string name;
    Kind kind = number;
    float values[3] = {0, 0, 0};  // number: [0]; colour: all three
    int integer_value = 0;
    std::string text_value;
};

// OpenEXR's own errors name the file as `name`.
std::vector<unsigned char> encode_exr(const Image& image, bool full_float,
                                      const std::vector<ExrAttribute>& attributes,
                                      const std::string& name = "the image");

// The R, G and B channels of a file's bytes; false with a reason. Refuses a
// data window beyond the limits given, or that claims far more pixels than
// the bytes could hold, before anything is allocated for it. OpenEXR knows
// the bytes as the file `name`; the reason leaves the name out.
struct ExrLimits {
    long long width = 65536, height = 65536, pixels = 1LL << 28;
};
bool decode_exr(const unsigned char* bytes, size_t size, Image* image, std::string* reason,
                const ExrLimits& limits = ExrLimits(), const std::string& name = "the image");

// Reads an environment from an .exr file; false with a reason.
bool load_exr_environment(const std::string& path, EnvironmentMap* map, std::string* reason);

// Whether a file starts as OpenEXR files do.
inline bool has_exr_signature(const unsigned char* bytes, size_t size) {
    static const unsigned char magic[4] = {0x76, 0x2f, 0x31, 0x01};
    return size >= 4 && memcmp(bytes, magic, 4) == 0;
}

}  // namespace preview

#endif
