/*
 * Encodes an image as PNG or Radiance HDR bytes in memory, and puts finished bytes at an output
 * path. The two halves share only the byte vector, and a failed encoding throws before there is
 * anything to commit. An OutputFile can be built before the image exists, so a bad name or place
 * is reported early; the target resolved then serves both the overwrite check and the final write.
 */
#include "io/image_file.h"

#include <ctype.h>
#include <math.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "common/errors.h"
#include "platform/platform.h"
#include "stb_image_write.h"

namespace preview {

namespace {

// stb_image_write delivers its output in pieces; each is added to the caller's vector, passed as
// the context.
void append(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

}  // namespace

unsigned char srgb_byte(float linear) {
    // Negated so that not-a-number, which fails every comparison, also ends here.
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    float encoded = linear <= 0.0031308f ? 12.92f * linear
                                         : 1.055f * powf(linear, 1.0f / 2.4f) - 0.055f;
    // The half rounds to nearest: linear 0.25 encodes to about 0.537, or 136.96 of 255, and gives
    // 137 where truncation gives 136.
    return static_cast<unsigned char>(std::min(255.0f, encoded * 255.0f + 0.5f));
}

std::vector<unsigned char> encode_image(const Image& image, bool hdr) {
    std::vector<unsigned char> bytes;
    if (hdr) {
        std::vector<float> clean(image.rgb);
        // Radiance's shared-exponent pixels cannot hold infinity or not-a-number.
        for (float& v : clean)
            if (!isfinite(v)) v = 0.0f;
        if (!stbi_write_hdr_to_func(append, &bytes, image.width, image.height, 3, clean.data())) bytes.clear();
    } else {
        std::vector<unsigned char> pixels(image.rgb.size());
        std::transform(image.rgb.begin(), image.rgb.end(), pixels.begin(), srgb_byte);
        if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, 3, pixels.data(),
                                    image.width * 3))
            bytes.clear();
    }
    // An empty image must never be renamed over a good one.
    if (bytes.empty()) throw std::runtime_error("cannot encode the image");
    return bytes;
}

OutputFile::OutputFile(const std::string& path, const std::string& flag,
                       const std::vector<std::string>& extensions)
    : path_(path), flag_(flag) {
    std::string extension = lower_extension(path);
    // The list must hold lower-case extensions with their dots, as lower_extension returns them.
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
        std::string names;
        for (size_t i = 0; i < extensions.size(); ++i)
            names += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
        throw UsageError(flag_ + ": " + path + ": not a " + names + " file name");
    }
    hdr_ = extension == ".hdr";
    exr_ = extension == ".exr";
    std::string reason;
    if (!platform::output_target(path, &target_, &reason))
        throw UsageError(flag_ + ": " + path + ": cannot write: " + reason);
    // With an error code the test does not throw, and a target that does not exist yet passes.
    std::error_code ignored;
    if (std::filesystem::is_directory(target_, ignored))
        throw UsageError(flag_ + ": " + path + ": is a directory");
    // Only a probe: the file is made for real once the image exists.
    if (!platform::can_write_beside(target_, &reason))
        throw UsageError(flag_ + ": " + path + ": cannot write: " + reason);
}

void OutputFile::refuse_overwriting(const std::string& input, const std::string& flag) const {
    if (platform::same_file(target_, input))
        throw UsageError(flag_ + ": " + path_ + ": is the " + flag + " file " + input);
}

void OutputFile::commit(const std::vector<unsigned char>& bytes) {
    std::string reason;
    if (!platform::write_replacing(target_, bytes, &reason))
        throw UsageError(flag_ + ": " + path_ + ": cannot write: " + reason);
}

}  // namespace preview
