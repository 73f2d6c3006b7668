// Image files: encoding, and an output written under a temporary name in
// the same directory, then renamed over the target, so that a failed run
// leaves no half-written image and keeps any earlier one.
#ifndef GLINTWORK_PREVIEW_IMAGE_FILE_H
#define GLINTWORK_PREVIEW_IMAGE_FILE_H

#include <string>
#include <vector>

#include "render.h"

namespace preview {

// 8-bit sRGB PNG, or linear Radiance HDR, chosen by the file extension.
std::vector<unsigned char> encode_image(const Image& image, bool hdr);

// The sRGB code of a linear value (clamped; not-a-number is 0).
unsigned char srgb_byte(float linear);

class OutputFile {
public:
    // Checks the extension and that a file can be made beside the target;
    // throws UsageError naming --output otherwise.
    explicit OutputFile(const std::string& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool hdr() const { return hdr_; }
    bool exr() const { return exr_; }
    // Writes the bytes and renames them into place; throws UsageError.
    void commit(const std::vector<unsigned char>& bytes);

private:
    std::string path_, temporary_;
    bool hdr_ = false;
    bool exr_ = false;
};

}  // namespace preview

#endif
