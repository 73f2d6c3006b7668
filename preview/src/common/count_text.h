// The one way the preview writes a count (of bytes, triangles, values,
// pixels, ...) in a message: whole, in decimal digits, without grouping, so
// that "claims 1234567 bytes" reads the same in every message and a script
// can take the number back. Header only: the fuzz targets compile the
// readers without the preview's libraries.
#ifndef GLINTWORK_PREVIEW_COUNT_TEXT_H
#define GLINTWORK_PREVIEW_COUNT_TEXT_H

#include <string>
#include <type_traits>

namespace preview {

template <typename Whole>
std::string count_text(Whole n) {
    static_assert(std::is_integral<Whole>::value, "a count is a whole number");
    return std::to_string(n);
}

}  // namespace preview

#endif
