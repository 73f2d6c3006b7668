// libFuzzer target for the preview's .hdr reader. Any input must be read or
// refused in bounded work with a reason; one that is read must read exactly
// as stb_image reads it, bit for bit.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "scene/radiance.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#include "stb_image.h"

namespace {

[[noreturn]] void finding(const char* what) {
    fprintf(stderr, "radiance fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small limits keep each input fast; the checks before them are the
    // same at any size.
    const preview::RadianceLimits limits = {1024, 512, 65536};
    preview::Image image;
    std::string error;
    if (!preview::decode_radiance(data, size, limits, &image, &error)) {
        if (error.empty()) finding("refused without a reason");
        if (image.width != 0 || !image.rgb.empty()) finding("refused but kept pixels");
        return 0;
    }
    if (image.width < 1 || image.height < 1 || image.width > limits.max_width ||
        image.height > limits.max_height ||
        static_cast<long long>(image.width) * image.height > limits.max_pixels)
        finding("read an image beyond its limits");
    if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
        finding("pixel count differs from the size");
    int w = 0, h = 0, channels = 0;
    float* expected = stbi_loadf_from_memory(data, static_cast<int>(size), &w, &h, &channels, 3);
    if (expected == nullptr) finding("read a file stb_image refuses");
    if (w != image.width || h != image.height) finding("size differs from stb_image's");
    if (memcmp(expected, image.rgb.data(), image.rgb.size() * sizeof(float)) != 0)
        finding("pixels differ from stb_image's");
    stbi_image_free(expected);
    return 0;
}
