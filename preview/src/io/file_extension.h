// A file name's extension, by which the preview tells the formats apart.
#ifndef GLINTWORK_PREVIEW_FILE_EXTENSION_H
#define GLINTWORK_PREVIEW_FILE_EXTENSION_H

#include <string>

namespace preview {

// The file name's extension from its last dot, lower case; "" without one.
std::string lower_extension(const std::string& path);

}  // namespace preview

#endif
