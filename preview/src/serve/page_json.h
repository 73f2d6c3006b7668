// The page's JSON: its description of everything it can set, the folders'
// listings, the server's status.
#ifndef GLINTWORK_PREVIEW_PAGE_JSON_H
#define GLINTWORK_PREVIEW_PAGE_JSON_H

#include <string>
#include <vector>

#include "serve/server.h"

namespace preview {

std::string parameters_json(const ServerConfig& config);
std::string names_json(const std::vector<std::string>& names);
std::string status_json(int renders, int waiting, int max_renders);

}  // namespace preview

#endif
