// Pieces of Radiance .hdr files for the tests of the reader and of the
// program: a header and a scanline written all in dumps.
#ifndef GLINTWORK_PREVIEW_TESTS_HDR_FIXTURES_H
#define GLINTWORK_PREVIEW_TESTS_HDR_FIXTURES_H

#include <algorithm>
#include <string>

namespace fixtures {

inline std::string hdr_header(const std::string& resolution, const std::string& magic = "#?RADIANCE") {
    return magic + "\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n";
}

inline std::string hdr_header(int width, int height, const std::string& magic = "#?RADIANCE") {
    return hdr_header("-Y " + std::to_string(height) + " +X " + std::to_string(width), magic);
}

// One encoded scanline of `width` grey pixels, every channel in dumps.
inline std::string dumped_scanline(int width) {
    std::string out = {2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 255)};
    for (int c = 0; c < 4; ++c) {
        for (int x = 0; x < width; x += 128) {
            int n = std::min(128, width - x);
            out += static_cast<char>(n);
            out += std::string(static_cast<size_t>(n), static_cast<char>(c == 3 ? 129 : 90));
        }
    }
    return out;
}

}  // namespace fixtures

#endif
