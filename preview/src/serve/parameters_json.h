// The page's description of everything it can set.
#ifndef GLINTWORK_PREVIEW_PARAMETERS_JSON_H
#define GLINTWORK_PREVIEW_PARAMETERS_JSON_H

#include <string>

#include "serve/server.h"

namespace preview {

std::string parameters_json(const ServerConfig& config);

}  // namespace preview

#endif
