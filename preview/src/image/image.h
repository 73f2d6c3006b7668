// The preview's image in memory: linear RGB floats, rows from the top. A
// render's result, an environment map, and what .hdr and .exr files are
// read into and written from.
#ifndef GLINTWORK_PREVIEW_IMAGE_H
#define GLINTWORK_PREVIEW_IMAGE_H

#include <stddef.h>

#include <vector>

namespace preview {

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgb;  // linear, rows from the top
    float* pixel(int x, int y) { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
    const float* pixel(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

}  // namespace preview

#endif
