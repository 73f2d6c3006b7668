// Image files: encoding, and an output that appears whole or not at all
// (platform::write_replacing), so that a failed or interrupted run leaves
// no half-written image and keeps any earlier one.
#ifndef GLINTWORK_PREVIEW_IMAGE_FILE_H
#define GLINTWORK_PREVIEW_IMAGE_FILE_H

#include <string>
#include <vector>

#include "io/file_extension.h"
#include "image/image.h"

namespace preview {

// 8-bit sRGB PNG, or linear Radiance HDR, chosen by the file extension.
std::vector<unsigned char> encode_image(const Image& image, bool hdr);

// The sRGB code of a linear value (clamped; not-a-number is 0).
unsigned char srgb_byte(float linear);

class OutputFile {
public:
    // Checks the extension against `extensions` and that a file can be
    // made beside the target (the file a symbolic link names, when `path`
    // is one); throws UsageError naming `flag` otherwise.
    explicit OutputFile(const std::string& path, const std::string& flag = "--output",
                        const std::vector<std::string>& extensions = {".png", ".hdr", ".exr"});
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool hdr() const { return hdr_; }
    bool exr() const { return exr_; }
    // Throws UsageError when the output is the file `input` (read for
    // `flag`), under any name.
    void refuse_overwriting(const std::string& input, const std::string& flag) const;
    // Puts the bytes into place; throws UsageError.
    void commit(const std::vector<unsigned char>& bytes);

private:
    std::string path_, flag_, target_;
    bool hdr_ = false;
    bool exr_ = false;
};

}  // namespace preview

#endif
