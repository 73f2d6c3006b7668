// Captions for the contact sheet, drawn with a TrueType font found at run
// time among the usual places.
#ifndef GLINTWORK_PREVIEW_CAPTION_H
#define GLINTWORK_PREVIEW_CAPTION_H

#include <string>
#include <vector>

#include "render.h"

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

// One tile per image, captioned below, up to four to a row.
Image contact_sheet(const std::vector<Image>& tiles, const std::vector<std::string>& captions,
                    const CaptionFont& font);

}  // namespace preview

#endif
