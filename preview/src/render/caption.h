// Captions for the contact sheet, drawn with a TrueType font found at run
// time among the usual places.
#ifndef GLINTWORK_PREVIEW_CAPTION_H
#define GLINTWORK_PREVIEW_CAPTION_H

#include <string>
#include <vector>

#include "render/render.h"

namespace preview {

class CaptionFont {
public:
    // Throws UsageError naming --sweep when no font is found: set
    // GLINTWORK_PREVIEW_FONT or install fonts-dejavu-core.
    static CaptionFont find();
    // Draws one line of white text, `pixels` high, centred on (centre_x,
    // baseline_y).
    void draw(Image* image, float centre_x, float baseline_y, float pixels,
              const std::string& text) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<unsigned char> data_;
};

// The size of a sheet of `count` tiles of one size, each captioned below,
// up to four to a row.
void contact_sheet_size(int count, int tile_width, int tile_height, long long* width,
                        long long* height);

// A sheet filled tile by tile, so that only one tile need exist besides it.
class ContactSheet {
public:
    ContactSheet(int count, int tile_width, int tile_height);
    // Copies tile i in and draws its caption; the tiles go in their order.
    void place(int i, const Image& tile, const std::string& caption, const CaptionFont& font);
    Image& image() { return sheet_; }

private:
    int count_, tile_width_, tile_height_;
    Image sheet_;
};

}  // namespace preview

#endif
