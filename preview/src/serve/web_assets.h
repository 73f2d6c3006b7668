// The page's files, embedded into the program at build time (see
// preview/web/embed.cmake): the server needs no files at run time.
#ifndef GLINTWORK_PREVIEW_WEB_ASSETS_H
#define GLINTWORK_PREVIEW_WEB_ASSETS_H

#include <stddef.h>

#include <vector>

namespace preview {

struct WebAsset {
    const char* name;  // "index.html", "app.js", ...
    const char* type;  // its Content-Type
    const unsigned char* data;
    size_t size;
};

const std::vector<WebAsset>& web_assets();

}  // namespace preview

#endif
