/*
 * Arranges equally sized tiles in a grid, up to four across, with a centred caption in a band
 * under each. CaptionFont::find loads the raw bytes of a font, ContactSheet allocates the sheet at
 * the size contact_sheet_size works out, and place copies one tile in and has the font blend its
 * caption over the band. The size calculation and place each derive columns and band height, so a
 * change to the layout must be made in both.
 */
#include "render/caption.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "common/errors.h"
#include "common/preview_limits.h"
#include "platform/platform.h"
#include "standin/module_loader.h"
#include "stb_truetype.h"

namespace preview {

namespace {

// Tried in this order; the first file that can be read and parsed wins.
const char* const font_paths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",  // Debian, Ubuntu
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",  // Fedora
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",  // Arch
    "/usr/local/share/fonts/DejaVuSans.ttf",
    "/Library/Fonts/DejaVuSans.ttf",
    "C:/Windows/Fonts/DejaVuSans.ttf",
    "C:/Windows/Fonts/arial.ttf",
};

// The reason for a failure is dropped because the caller just tries the next path. An empty file
// counts as a failure, so the parser is never handed empty data.
bool read_file(const std::string& path, std::vector<unsigned char>* data) {
    platform::InputFile file;
    std::string ignored;
    return file.open(path, &ignored) && file.read_all(preview::limits::max_font_file, data, &ignored) &&
           !data->empty();
}

// An eighth of the tile, but at least 18 pixels to keep the text legible: 256 gives 32, 100 gives
// 18 and not 12.
int caption_band(int tile_height) { return std::max(18, tile_height / 8); }

}  // namespace

// A font named in the environment is the only candidate, so a mistake there ends in an error and
// not in a different font. An empty variable counts as unset. A font that is returned has been
// parsed once, which draw relies on.
CaptionFont CaptionFont::find() {
    CaptionFont font;
    std::vector<std::string> candidates;
    const char* chosen = getenv("GLINTWORK_PREVIEW_FONT");
    if (chosen != nullptr && *chosen != '\0') {
        candidates.push_back(chosen);
    } else {
        // The one a release brings, then the system's.
        candidates.push_back(module_loader::program_directory() + "../share/glintwork/fonts/DejaVuSans.ttf");
        candidates.insert(candidates.end(), std::begin(font_paths), std::end(font_paths));
    }
    for (const std::string& path : candidates) {
        // Drops what a rejected candidate left behind.
        font.data_.clear();
        stbtt_fontinfo info;
        if (read_file(path, &font.data_) &&
            stbtt_InitFont(&info, font.data_.data(), stbtt_GetFontOffsetForIndex(font.data_.data(), 0))) {
            font.path_ = path;
            return font;
        }
    }
    if (chosen != nullptr && *chosen != '\0')
        throw UsageError(std::string("--sweep: caption font ") + chosen +
                         " (GLINTWORK_PREVIEW_FONT) cannot be read");
    throw UsageError(
        "--sweep: no caption font found (install fonts-dejavu-core, or set "
        "GLINTWORK_PREVIEW_FONT to a .ttf file)");
}

// Goes over the text twice with the same advances and kerning: first for the width, then to draw
// from half that width left of centre_x. Each char is taken as one code point.
void CaptionFont::draw(Image* image, float centre_x, float baseline_y, float pixels,
                       const std::string& text) const {
    // Points into data_, so it is set up for each call; a stored one would go stale when the font
    // is copied or moved.
    stbtt_fontinfo info;
    stbtt_InitFont(&info, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0));
    float scale = stbtt_ScaleForPixelHeight(&info, pixels);
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        int advance, bearing;
        stbtt_GetCodepointHMetrics(&info, text[i], &advance, &bearing);
        width += advance * scale;
        if (i + 1 < text.size())
            width += scale * stbtt_GetCodepointKernAdvance(&info, text[i], text[i + 1]);
    }
    float pen = centre_x - 0.5f * width;
    for (size_t i = 0; i < text.size(); ++i) {
        int x0, y0, x1, y1;
        // The fraction of a pixel goes to the rasteriser, the whole part to left: a pen at 10.25
        // draws at 10 with a shift of 0.25.
        float shift = pen - floorf(pen);
        stbtt_GetCodepointBitmapBoxSubpixel(&info, text[i], scale, scale, shift, 0.0f, &x0, &y0,
                                            &x1, &y1);
        int w = x1 - x0, h = y1 - y0;
        // A space has an empty box and only moves the pen.
        if (w > 0 && h > 0) {
            std::vector<unsigned char> glyph(static_cast<size_t>(w) * h);
            stbtt_MakeCodepointBitmapSubpixel(&info, glyph.data(), w, h, w, scale, scale, shift,
                                              0.0f, text[i]);
            int left = static_cast<int>(floorf(pen)) + x0;
            // y0 counts from the baseline with y downwards, so it is negative for the part of a
            // glyph above it.
            int top = static_cast<int>(baseline_y) + y0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int px = left + x, py = top + y;
                    // Clips at the edges of the whole image only; a caption wider than its tile
                    // runs on into the neighbour's band.
                    if (px < 0 || py < 0 || px >= image->width || py >= image->height) continue;
                    float coverage = glyph[static_cast<size_t>(y) * w + x] / 255.0f;
                    float* rgb = image->pixel(px, py);
                    // Moves the pixel towards white by the coverage: 0.01 at half coverage becomes
                    // 0.505.
                    for (int c = 0; c < 3; ++c) rgb[c] += coverage * (1.0f - rgb[c]);
                }
            }
        }
        int advance, bearing;
        stbtt_GetCodepointHMetrics(&info, text[i], &advance, &bearing);
        pen += advance * scale;
        if (i + 1 < text.size())
            pen += scale * stbtt_GetCodepointKernAdvance(&info, text[i], text[i + 1]);
    }
}

// Needs a count of at least 1, or the division below is by zero. Six tiles of 256 by 256 make 4
// columns and (6 + 3) / 4 = 2 rows, so 1024 by 2 * (256 + 32) = 576.
void contact_sheet_size(int count, int tile_width, int tile_height, long long* width,
                        long long* height) {
    int columns = std::min(count, 4);
    int rows = (count + columns - 1) / columns;
    *width = static_cast<long long>(columns) * tile_width;
    *height = static_cast<long long>(rows) * (tile_height + caption_band(tile_height));
}

ContactSheet::ContactSheet(int count, int tile_width, int tile_height)
    : count_(count), tile_width_(tile_width), tile_height_(tile_height) {
    long long width, height;
    contact_sheet_size(count, tile_width, tile_height, &width, &height);
    sheet_.width = static_cast<int>(width);
    sheet_.height = static_cast<int>(height);
    // Three floats for each pixel, all nearly black; cells without a tile stay that way.
    sheet_.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.01f);
}

// Expects i from 0 to count - 1 and a tile no smaller than the size given to the constructor. With
// six 256-pixel tiles, number 5 lands in column 1 of row 1, at left 256 and top 288.
void ContactSheet::place(int i, const Image& tile, const std::string& caption,
                         const CaptionFont& font) {
    int columns = std::min(count_, 4);
    int w = tile_width_, h = tile_height_;
    int band = caption_band(h);
    int left = (i % columns) * w, top = (i / columns) * (h + band);
    for (int y = 0; y < h; ++y)
        std::copy(tile.pixel(0, y), tile.pixel(0, y) + 3 * w, sheet_.pixel(left, top + y));
    // The baseline lies a little below the middle of the band so that the letters look centred: a
    // band of 32 gives text of 19.84 pixels and a baseline about 23 below the tile.
    float pixels = 0.62f * band;
    font.draw(&sheet_, left + 0.5f * w, top + h + 0.5f * band + 0.36f * pixels, pixels, caption);
}

}  // namespace preview
