// render_Glintwork.xpm: Maya's node icon.
#include "writers.h"

namespace declaration {

// The node's 32x32 icon: a grey ball with a bright glint.
std::string maya_icon() {
    const int size = 32;
    // The values line in the header promises 32 columns, 32 rows, 5 colours and one character a
    // pixel, so it has to change together with size and the colour lines.
    std::string out =
        "/* XPM */\n"
        "static char *render_Glintwork[] = {\n"
        "\"32 32 5 1\",\n"
        "\"  c None\",\n"
        "\". c #303846\",\n"
        "\"+ c #6C7A90\",\n"
        "\"@ c #B8C4D6\",\n"
        "\"# c #FFFFFF\",\n";
    for (int y = 0; y < size; ++y) {
        out += "\"";
        for (int x = 0; x < size; ++x) {
            // Pixel centres are scaled to a ball of radius 14 pixels. Pixel (10, 10) gives dx = dy
            // = -0.39, almost on the glint's centre at -0.38, so it becomes '#'.
            double dx = (x + 0.5 - size / 2.0) / 14.0, dy = (y + 0.5 - size / 2.0) / 14.0;
            double r2 = dx * dx + dy * dy;
            double gx = dx + 0.38, gy = dy + 0.38;
            double glint = gx * gx + gy * gy;
            char c = r2 > 1.0 ? ' ' : glint < 0.03 ? '#' : glint < 0.2 ? '@' : r2 < 0.6 ? '+' : '.';
            out += c;
        }
        out += y + 1 < size ? "\",\n" : "\"\n";
    }
    out += "};\n";
    return out;
}

}  // namespace declaration
