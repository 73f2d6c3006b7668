// A strict reader of Radiance .hdr images (RGBE pixels, flat or run-length
// encoded scanlines, rows from the top). Its work and memory are bounded
// by the limits it is given and the size of its input, whatever the input
// holds, and it accepts only files whose every byte is accounted for.
// Depends on nothing but the standard library and image/image.h, so the
// fuzz target builds it on its own.
#ifndef GLINTWORK_PREVIEW_RADIANCE_H
#define GLINTWORK_PREVIEW_RADIANCE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "image/image.h"

namespace preview {

struct RadianceLimits {
    int max_width;
    int max_height;
    long long max_pixels;
};

// Decodes a whole file held in memory. False on any fault, with what is
// wrong in *error (a phrase to follow the file's name), and *image left
// empty.
bool decode_radiance(const unsigned char* data, size_t size, const RadianceLimits& limits,
                     Image* image, std::string* error);

}  // namespace preview

#endif
