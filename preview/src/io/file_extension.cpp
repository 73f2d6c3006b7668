/*
 * Cuts the extension out of a path and lower-cases it, so that "Sky.EXR" gives ".exr".
 */
#include "io/file_extension.h"

#include <ctype.h>

namespace preview {

std::string lower_extension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    // In "a.b/c" the last dot belongs to a directory, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace preview
