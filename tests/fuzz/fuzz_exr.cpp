// libFuzzer target for the preview's OpenEXR reader. Any input must be read
// or refused with a one-line reason and nothing kept of it; an image that
// is read must be within the limits, and must read back bit for bit after
// the preview writes it as float.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "io/exr_file.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail = std::string()) {
    fprintf(stderr, "exr fuzz: %s %s\n", what, detail.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small limits keep each input fast; the checks before them are the
    // same at any size.
    preview::ExrLimits limits;
    limits.width = 256;
    limits.height = 256;
    limits.pixels = 16384;
    preview::Image image;
    std::string reason;
    if (!preview::decode_exr(data, size, &image, &reason, limits, "fuzz.exr")) {
        if (reason.empty() || reason.find_first_of("\r\n") != std::string::npos) finding("bad reason", reason);
        // OpenEXR's quoting of the file is left out (a channel may still be
        // named anything, "7fuzz.exr" too).
        if (reason.find("\"fuzz.exr\"") != std::string::npos) finding("the reason names the file", reason);
        if (!image.rgb.empty()) finding("pixels kept of a refused file");
        return 0;
    }
    if (image.width <= 0 || image.height <= 0 || image.width > limits.width || image.height > limits.height ||
        static_cast<long long>(image.width) * image.height > limits.pixels)
        finding("a size beyond the limits read");
    if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) finding("pixels of another size");

    preview::Image written;
    written.width = image.width;
    written.height = image.height;
    written.rgb = image.rgb;
    // The writer stores what is not finite as 0.
    for (float& v : written.rgb)
        if (!isfinite(v)) v = 0.0f;
    std::vector<unsigned char> bytes = preview::encode_exr(written, true, {});
    preview::Image back;
    if (!preview::decode_exr(bytes.data(), bytes.size(), &back, &reason, limits))
        finding("its own output refused", reason);
    if (back.width != written.width || back.height != written.height ||
        memcmp(back.rgb.data(), written.rgb.data(), written.rgb.size() * sizeof(float)) != 0)
        finding("its own output reads back otherwise");
    return 0;
}
